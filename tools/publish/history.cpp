// The publisher's history of file versions: see history.h.
#include "history.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "atomic_file.h"
#include "crc.h"
#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "sha256.h"
#include "update_list.h"
#include "utf16.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

// Keeps older versions of files in one folder: a tab-separated list, and copies named by their
// digest. The constructor reads the list into m_files, and Of, Set and KeepOnly work on that map
// alone. Store writes a copy but does not enter it in the map, so the caller has to pass the
// returned version to Set before calling Save. Save writes the map out and deletes copies that it
// does not name, among them any that were stored but never set.
constexpr std::string_view kVersionsFile = "versions.lst";
constexpr std::size_t kCopyBlock = 1 << 20;

bool IsHexDigest(std::string_view text) {
    Sha256Digest unused;
    return Sha256FromHex(text, unused);
}

}  // namespace

History::History(fs::path folder) : m_folder(std::move(folder)) {
    // One line per version, the published one first: "path<TAB>sha256<TAB>crc<TAB>size".
    std::ifstream in(m_folder / PathFromUtf8(std::string(kVersionsFile)), std::ios::binary);
    std::string line;
    // A list that cannot be opened yields no lines, which leaves the history empty.
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        const auto size = fields.size() == 4 ? ParseUnsignedDecimal(fields[3]) : std::nullopt;
        if (!size || fields[0].empty() || !IsHexDigest(fields[1])) {
            continue;  // a line not of this form is no version
        }
        m_files[fields[0]].push_back({fields[1], fields[2], *size});
    }
}

const std::vector<FileVersion>& History::Of(const std::string& relative) const {
    // One shared empty list, so that a reference can be returned for an unknown file too.
    static const std::vector<FileVersion> none;
    const auto found = m_files.find(relative);
    return found != m_files.end() ? found->second : none;
}

void History::Set(const std::string& relative, std::vector<FileVersion> versions) {
    // An empty list drops the entry, so a file in m_files has at least one version.
    if (versions.empty()) {
        m_files.erase(relative);
    } else {
        m_files[relative] = std::move(versions);
    }
}

void History::KeepOnly(const std::vector<std::string>& relatives) {
    const std::set<std::string> kept(relatives.begin(), relatives.end());
    std::erase_if(m_files, [&](const auto& file) { return !kept.contains(file.first); });
}

fs::path History::CopyOf(const FileVersion& version) const {
    return m_folder / PathFromUtf8(version.sha256);
}

FileVersion History::Store(const fs::path& source, const std::string& crc,
                           std::uint64_t size) const {
    std::error_code error;
    fs::create_directories(m_folder, error);
    const FileDescriptor in = OpenForReading(source);
    if (!in.Valid()) {
        throw IoError("Cannot read " + Utf8FromPath(source), errno);
    }
    // Written under a name of its own first: the copy takes its digest's name once whole.
    PendingFile copy(m_folder / PathFromUtf8(".incoming"), 0644);
    std::vector<char> block(kCopyBlock);
    Sha256 hash;
    std::uint32_t running = 0xFFFFFFFFu;
    std::uint64_t total = 0;
    for (;;) {
        // total is both the count so far and the offset of the next read.
        const long long got = ReadAt(in.Get(), block.data(), block.size(), total);
        if (got < 0) {
            throw IoError("Cannot read " + Utf8FromPath(source), errno);
        }
        if (got == 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        hash.Update(block.data(), count);
        running = UpdateCRC32(running, block.data(), count);
        if (const int code = WriteAll(copy.Fd(), block.data(), count); code != 0) {
            throw IoError("Cannot write into the history " + Utf8FromPath(m_folder), code);
        }
        total += count;
    }
    // Checked before Commit, so a source that no longer fits the caller's size and CRC never gets
    // a digest name. The CRC starts as all ones and is inverted here at the end.
    if (total != size || CrcText(~running) != crc) {
        throw Error(Utf8FromPath(source) + " changed while it was being published");
    }
    FileVersion version{ToHex(hash.Finish()), crc, size};
    // The name is known only once all bytes are hashed. Files with equal content share one copy.
    copy.Retarget(CopyOf(version));
    copy.Commit();
    return version;
}

void History::Save() const {
    std::string text;
    std::set<std::string> named;
    for (const auto& [relative, versions] : m_files) {
        for (const FileVersion& version : versions) {
            text += relative + "\t" + version.sha256 + "\t" + version.crc + "\t" +
                    std::to_string(version.size) + "\n";
            named.insert(version.sha256);
        }
    }
    std::error_code error;
    fs::create_directories(m_folder, error);
    // The list goes first: a stop before the removals leaves spare copies, not a list that names
    // deleted ones.
    WriteFileAtomically(m_folder / PathFromUtf8(std::string(kVersionsFile)), text);
    for (fs::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = Utf8FromPath(entry->path().filename());
        // Only names that are digests are candidates, so versions.lst itself stays.
        if (IsHexDigest(name) && !named.contains(name)) {
            RemoveFile(entry->path());
        }
    }
}

}  // namespace vestrel
