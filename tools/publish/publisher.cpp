// Publishing a client folder: see publisher.h. Files are checked first (names, readability),
// then packed on several threads into archives staged beside their places, then the archives
// are moved into place, the list is replaced and the archives no longer listed are deleted.
#include "publisher.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "archive_names.h"
#include "ascii.h"
#include "atomic_file.h"
#include "crc.h"
#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "glob.h"
#include "history.h"
#include "patch_apply.h"
#include "patch_list.h"
#include "patch_maker.h"
#include "precompressed_list.h"
#include "profile.h"
#include "self_update.h"
#include "sha256.h"
#include "signed_list.h"
#include "text_codec.h"
#include "update_list.h"
#include "utf16.h"
#include "utf8_locale.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

// Turns a client folder into archives and a list naming them, in stages that each rely on the one
// before. Publish lets Survey collect items and problems, matches the items with the previous
// list, and has PackAll compute CRCs and either keep an archive through KeepsArchive or stage a
// new one through Pack. Only then does it rename staged archives, write list and signature, and
// delete what is no longer listed. The Item vector owned by Survey is the shared state: the survey
// fills names and size, the workers CRC, archive size and hash, and ListText reads them.
constexpr size_t kReadBlockSize = 1 << 20;
// The longest value the launcher's list reader keeps, in UTF-16 units, and what an entry needs
// beside its path: "|", a CRC of up to 10 digits, "|", a size of up to 20, "|", the flag.
constexpr size_t kMaxValueUnits = 2047;
// The sum is 1 + 10 + 1 + 20 + 1 + 1 = 34, which leaves 2013 units for the path; PathProblem
// refuses a longer one.
constexpr size_t kEntryFieldUnits = 34;
// Pack puts this name in the archive's own folder, so that the later rename stays within one file
// system and need not copy.
constexpr std::string_view kStagedPattern = ".vestrel-publish-XXXXXX";

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct Previous {
    std::string crc;
    std::string size;
    std::optional<FilePatches> patches;  // what the previous list offered for the entry
};

// A patch written beside its place, until it is moved there.
struct StagedPatch {
    std::string staged;
    fs::path place;
};

// One file to publish and, once packed or kept, what its entry says.
struct Item {
    std::string relative;    // "/" between names
    std::string listPath;    // as the list names it: "\" between names
    std::string memberName;  // the file's name inside its archive
    fs::path source;
    fs::path archive;
    // The size seen by the survey. Pack promises it in the archive's header and fails if the file
    // yields more or fewer bytes.
    std::uintmax_t size = 0;
    char flag = 'n';  // 'c' or 'n'; 0 for the launcher's own executable
    std::optional<Previous> previous;

    std::uint32_t crc = 0;
    std::uintmax_t archiveSize = 0;
    Sha256Digest archiveSha256{};
    std::string staged;  // the new archive beside its place, until it is moved there
    bool kept = false;

    // With patches on and a file large enough for them: its versions for the history, the
    // published one first, and the patches the list offers for it.
    bool patched = false;
    std::vector<FileVersion> versions;
    std::optional<FilePatches> patches;
    std::vector<StagedPatch> stagedPatches;
};

// Why the launcher could not use this path, or nothing when it can.
std::optional<std::string> PathProblem(const std::string& relative, const std::string& listPath) {
    // Comes first because the length check at the end converts the path to UTF-16. The searches
    // after it look for single ASCII bytes, which cannot be part of a longer character in valid
    // UTF-8.
    if (!IsValidUtf8(relative)) {
        return "the name is not valid UTF-8";
    }
    if (relative.find('|') != std::string::npos) {
        return "the name holds \"|\", which separates the fields of the list";
    }
    // AddFile has already turned "/" into "\" for listPath, so a file called "a\b" would look the
    // same in the list as a file b in folder a.
    if (relative.find('\\') != std::string::npos) {
        return "the name holds \"\\\", which the launcher reads as a folder separator";
    }
    if (relative.find(':') != std::string::npos) {
        return "the name holds \":\", which the launcher refuses";
    }
    for (char c : relative) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "the name holds a control character";
        }
    }
    if (relative.front() == ' ') {
        return "the path begins with a blank, which the list cannot keep";
    }
    if (!IsValidListPath(listPath)) {
        return "the launcher refuses this path";
    }
    if (Utf8ToUtf16(listPath).size() + kEntryFieldUnits > kMaxValueUnits) {
        return "the path is too long for the list";
    }
    return std::nullopt;
}

// The checks before anything is written: which files, under which names, readable or not.
class Survey {
public:
    Survey(const PublishOptions& options, fs::path client, fs::path update)
        : m_options(options), m_client(std::move(client)), m_update(std::move(update)) {}

    void Run() {
        Walk(m_client, "");
        if (!m_options.selfName.empty()) {
            AddSelf();
        }
        std::sort(m_items.begin(), m_items.end(),
                  [](const Item& a, const Item& b) { return a.relative < b.relative; });
        std::map<std::string, std::string> byFolded;
        for (const Item& item : m_items) {
            auto [at, added] = byFolded.emplace(AsciiLowered(item.relative), item.relative);
            if (!added) {
                m_problems.push_back(at->second + " and " + item.relative +
                                     ": the names differ only in letter case, which the launcher "
                                     "does not tell apart");
            }
        }
    }

    // Hands out the vector itself, not a copy: PackAll writes into the items and Publish goes on
    // with them, so the Survey must live until Publish is done.
    std::vector<Item>& Items() { return m_items; }
    std::vector<std::string>& Problems() { return m_problems; }

private:
    void Walk(const fs::path& folder, const std::string& relativeFolder) {
        std::vector<fs::directory_entry> entries;
        try {
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                entries.push_back(entry);
            }
        } catch (const fs::filesystem_error& e) {
            m_problems.push_back("Cannot read folder " + folder.string() + ": " +
                                 e.code().message());
            return;
        }
        for (const fs::directory_entry& entry : entries) {
            std::string name = Utf8FromPath(entry.path().filename());
            std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
            if (IsExcluded(relative)) {
                continue;
            }
            std::error_code error;
            fs::file_status own = entry.symlink_status(error);
            if (fs::is_directory(own)) {
                Walk(entry.path(), relative);
                continue;
            }
            if (relativeFolder.empty() &&
                (name == m_options.selfName || AsciiLowered(name) == AsciiLowered(kListFileName))) {
                // The launcher's own executable has its own entry; updates.lst at the top is
                // where the launcher downloads its list, so a client file there would be lost.
                continue;
            }
            AddFile(entry, relative, own);
        }
    }

    bool IsExcluded(const std::string& relative) const {
        return std::any_of(m_options.excludeGlobs.begin(), m_options.excludeGlobs.end(),
                           [&](const std::string& glob) { return GlobMatches(glob, relative); });
    }

    void AddFile(const fs::directory_entry& entry, const std::string& relative,
                 fs::file_status own) {
        std::error_code error;
        // A link is resolved here: one that leads to a regular file is published as that file
        // under the link's own name.
        fs::file_status target = fs::is_symlink(own) ? entry.status(error) : own;
        if (fs::is_symlink(own) && fs::is_directory(target)) {
            m_problems.push_back(relative +
                                 ": a link to a folder, which is not followed (exclude it, or "
                                 "publish the folder itself)");
            return;
        }
        if (!fs::is_regular_file(target)) {
            m_problems.push_back(relative + (fs::is_symlink(own) && !fs::exists(target)
                                                 ? ": a link to nothing"
                                                 : ": not a regular file"));
            return;
        }
        Item item;
        item.relative = relative;
        item.listPath = ReplaceAll(relative, "/", "\\");
        if (std::optional<std::string> problem = PathProblem(item.relative, item.listPath)) {
            m_problems.push_back(relative + ": " + *problem);
            return;
        }
        item.memberName = Utf8FromPath(entry.path().filename());
        item.source = entry.path();
        item.archive = m_update / PathFromUtf8(relative + ".7z");
        item.flag =
            std::any_of(m_options.startupGlobs.begin(), m_options.startupGlobs.end(),
                        [&](const std::string& glob) { return GlobMatches(glob, relative); })
                ? 'c'
                : 'n';
        // Readable also fills in the size. The second test runs only if it succeeds, so an item
        // adds at most one of these two problems.
        if (Readable(item) && ArchivePlaceFree(item)) {
            m_items.push_back(std::move(item));
        }
    }

    // A folder where the archive belongs would stop the publication only when the archives
    // are moved into place; found now, nothing has been written.
    bool ArchivePlaceFree(const Item& item) {
        std::error_code error;
        // symlink_status does not follow a link to a folder: the rename would replace the link
        // itself, not go into the folder.
        if (fs::is_directory(fs::symlink_status(item.archive, error))) {
            m_problems.push_back(item.relative + ": its archive's place " + item.archive.string() +
                                 " is a folder");
            return false;
        }
        return true;
    }

    // Walk left this file out, and the patterns are not asked here, so --exclude does not drop it.
    // Its entry stands apart by flag 0 and by the member name: "game.exe" is packed as
    // "game.exe.New" inside "game.exe.7z".
    void AddSelf() {
        const std::string& name = m_options.selfName;
        if (!IsPlainFileName(name)) {
            m_problems.push_back(
                "--self " + name +
                ": the launcher's name must be a plain file name without blanks, control "
                "characters or any of \\ / : \" * ? < > | & ^ % , ; =");
            return;
        }
        Item item;
        item.relative = name;
        item.listPath = name;
        item.memberName = name + ".New";
        item.source = m_client / PathFromUtf8(name);
        item.archive = m_update / PathFromUtf8(name + ".7z");
        item.flag = 0;
        std::error_code error;
        if (!fs::is_regular_file(item.source, error)) {
            m_problems.push_back("--self " + name + ": there is no file " + item.source.string());
            return;
        }
        if (Readable(item) && ArchivePlaceFree(item)) {
            m_items.push_back(std::move(item));
        }
    }

    // Opens the file once, so that an unreadable one is reported before anything is packed.
    bool Readable(Item& item) {
        FileDescriptor fd = OpenForReading(item.source);
        FileStatus info;
        const int error = fd.Valid() ? StatusOf(fd.Get(), info) : errno;
        if (error != 0) {
            m_problems.push_back("Cannot read " + item.source.string() + ": " +
                                 SystemErrorText(error));
            return false;
        }
        item.size = info.size;
        return true;
    }

    const PublishOptions& m_options;
    fs::path m_client;
    fs::path m_update;
    std::vector<Item> m_items;
    std::vector<std::string> m_problems;
};

// The SHA-256 of a whole file, which must have size bytes.
Sha256Digest HashArchive(const fs::path& file, std::uintmax_t size) {
    FileDescriptor in = OpenForReading(file);
    if (in.Get() < 0) {
        int code = errno;
        throw IoError("Cannot read " + file.string() + ": " + SystemErrorText(code), code);
    }
    Sha256 hash;
    std::vector<char> buffer(kReadBlockSize);
    std::uintmax_t total = 0;
    for (;;) {
        // Reads at the offset total, so a short read simply continues where it stopped; 0 marks
        // the end of the file.
        const long long got = ReadAt(in.Get(), buffer.data(), buffer.size(), total);
        if (got < 0) {
            int code = errno;
            throw IoError("Cannot read " + file.string() + ": " + SystemErrorText(code), code);
        }
        if (got == 0) {
            break;
        }
        hash.Update(buffer.data(), static_cast<size_t>(got));
        total += static_cast<std::uintmax_t>(got);
    }
    if (total != size) {
        throw Error(file.string() + " changed while it was being published");
    }
    return hash.Finish();
}

// A new file beside the archive's place, for the archive or a patch.
FileDescriptor CreateStaged(const Item& item, std::string& staged) {
    const fs::path folder = item.archive.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw IoError("Cannot create folder " + folder.string() + ": " + error.message(),
                      error.value());
    }
    staged = Utf8FromPath(folder / kStagedPattern);
    FileDescriptor out = CreateUniqueFile(staged);
    if (out.Get() < 0) {
        int code = errno;
        throw IoError("Cannot create a file in " + folder.string() + ": " + SystemErrorText(code),
                      code);
    }
    // Served by a web server: readable by everyone, as the list is.
    SetPermissions(out.Get(), 0644);
    return out;
}

// Whether the archive of the previous publication can stay: same CRC, the archive still there
// with the size the list gave, holding the file under its name with the same size.
bool KeepsArchive(Item& item) {
    // The cheap tests come first: the CRC text, then the archive's size, then its header, and last
    // the hash over the whole archive. A test that fails returns false, which merely makes PackAll
    // pack the file anew. item.crc must have been computed before.
    if (!item.previous || item.previous->crc != CrcText(item.crc)) {
        return false;
    }
    const FileDescriptor packed = OpenForReading(item.archive);
    FileStatus info;
    if (!packed.Valid() || StatusOf(packed.Get(), info) != 0 || !info.regular ||
        std::to_string(info.size) != item.previous->size) {
        return false;
    }
    ScopedUtf8Locale utf8;
    std::unique_ptr<archive, ArchiveReadDeleter> reader(archive_read_new());
    archive_read_support_format_7zip(reader.get());
    archive_entry* entry = nullptr;
    if (archive_read_open_fd(reader.get(), packed.Get(), 1 << 16) != ARCHIVE_OK ||
        archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
        return false;
    }
    // Different contents can share a 32-bit CRC, so the unpacked size is compared too. The name
    // matters because "game.exe" as a client file and "game.exe.New" as the launcher's executable
    // use the same place, "game.exe.7z".
    if (EntryNameUtf8(entry) != item.memberName || !archive_entry_size_is_set(entry) ||
        static_cast<std::uintmax_t>(archive_entry_size(entry)) != item.size) {
        return false;
    }
    // A kept archive is hashed on every run, since ListText needs the SHA-256 and the item starts
    // without one.
    item.archiveSize = info.size;
    item.archiveSha256 = HashArchive(item.archive, item.archiveSize);
    return true;
}

// Packs the file into a new archive beside the archive's place. The bytes are read once more
// for the archive, and their CRC must still be the one computed before.
void Pack(Item& item, int level, std::atomic<std::uint64_t>& bytesDone) {
    std::string staged;
    FileDescriptor out = CreateStaged(item, staged);
    item.staged = staged;

    FileDescriptor in = OpenForReading(item.source);
    FileStatus info;
    if (const int code = in.Valid() ? StatusOf(in.Get(), info) : errno; code != 0) {
        throw IoError("Cannot read " + item.source.string() + ": " + SystemErrorText(code), code);
    }

    ScopedUtf8Locale utf8;
    std::unique_ptr<archive, ArchiveWriteDeleter> writer(archive_write_new());
    auto check = [&](int status, const char* what) {
        if (status != ARCHIVE_OK) {
            const char* text = archive_error_string(writer.get());
            throw Error("Cannot " + std::string(what) + " " + item.archive.string() + ": " +
                        (text != nullptr ? text : "archive error"));
        }
    };
    std::string levelText = std::to_string(level);
    check(archive_write_set_format_7zip(writer.get()), "write");
    check(archive_write_set_format_option(writer.get(), "7zip", "compression", "lzma2"), "write");
    check(archive_write_set_format_option(writer.get(), "7zip", "compression-level",
                                          levelText.c_str()),
          "write");
    check(archive_write_open_fd(writer.get(), out.Get()), "write");

    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    SetEntryNameUtf8(entry.get(), item.memberName);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // Executable stays executable: the launcher's new executable must be able to run.
    archive_entry_set_perm(entry.get(), (info.mode & 0111) != 0 ? 0755 : 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.size));
    archive_entry_set_mtime(entry.get(), info.modified.tv_sec, info.modified.tv_nsec);
    check(archive_write_header(writer.get(), entry.get()), "write");

    std::vector<char> buffer(kReadBlockSize);
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uintmax_t total = 0;
    for (;;) {
        const long long got = ReadAt(in.Get(), buffer.data(), buffer.size(), total);
        if (got < 0) {
            int code = errno;
            throw IoError("Cannot read " + item.source.string() + ": " + SystemErrorText(code),
                          code);
        }
        if (got == 0) {
            break;
        }
        crc = UpdateCRC32(crc, buffer.data(), static_cast<size_t>(got));
        total += static_cast<std::uintmax_t>(got);
        if (total > item.size) {
            break;
        }
        if (archive_write_data(writer.get(), buffer.data(), static_cast<size_t>(got)) != got) {
            check(ARCHIVE_FATAL, "write");
        }
        bytesDone += static_cast<std::uint64_t>(got);
    }
    if (total != item.size || ~crc != item.crc) {
        throw Error(item.source.string() + " changed while it was being published");
    }
    check(archive_write_close(writer.get()), "write");
    FileStatus packed;
    if (const int code = StatusOf(out.Get(), packed); code != 0) {
        throw IoError("Cannot write " + item.archive.string() + ": " + SystemErrorText(code), code);
    }
    if (int code = out.Close(); code != 0) {
        throw IoError("Cannot write " + item.archive.string() + ": " + SystemErrorText(code), code);
    }
    item.archiveSize = packed.size;
    item.archiveSha256 = HashArchive(item.staged, item.archiveSize);
}

// A patch from base to the item's file, staged beside its place; nothing when it would be no
// clear saving over the archive (more than three quarters of it).
std::optional<PatchOffer> StagePatch(Item& item, const History& history, const FileVersion& base,
                                     const PublishOptions& options) {
    std::string staged;
    FileDescriptor out = CreateStaged(item, staged);
    struct RemoveUnlessKept {
        std::string& name;
        ~RemoveUnlessKept() {
            if (!name.empty()) {
                RemoveFile(PathFromUtf8(name));
            }
        }
    } removeUnlessKept{staged};
    const bool worth = MakePatch(history.CopyOf(base), item.source, out.Get(),
                                 {.level = options.patchLevel, .threads = options.patchThreads},
                                 item.archiveSize / 4 * 3);
    FileStatus written;
    if (const int code = worth ? StatusOf(out.Get(), written) : 0; code != 0) {
        throw IoError("Cannot write a patch of " + item.relative + ": " + SystemErrorText(code),
                      code);
    }
    if (const int code = out.Close(); code != 0 || !worth || written.size == 0) {
        return std::nullopt;
    }
    PatchOffer offer{.baseCrc = base.crc, .size = written.size, .sha256 = {}};
    offer.sha256 = HashArchive(staged, written.size);
    // Beside the archive: its place without ".7z", and the patch's own ending.
    const std::string archive = Utf8FromPath(item.archive);
    item.stagedPatches.push_back({staged, PathFromUtf8(archive.substr(0, archive.size() - 3) +
                                                       PatchRelativePath("", offer))});
    staged.clear();
    return offer;
}

// The item's versions for the history and the patches the list offers for it. An unchanged
// file keeps the patches it had, less those whose base left the history.
void PreparePatches(Item& item, const History& history, const PublishOptions& options) {
    const std::vector<FileVersion>& known = history.Of(item.relative);
    const std::string crc = CrcText(item.crc);
    const std::size_t keep = options.patchBases + 1;
    if (item.kept && !known.empty() && known.front().crc == crc &&
        known.front().size == item.size) {
        item.versions.assign(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(known.size(), keep)));
        if (item.previous && item.previous->patches) {
            FilePatches patches = *item.previous->patches;
            std::erase_if(patches.offers, [&](const PatchOffer& offer) {
                return std::none_of(item.versions.begin() + 1, item.versions.end(),
                                    [&](const FileVersion& v) { return v.crc == offer.baseCrc; });
            });
            if (!patches.offers.empty()) {
                item.patches = std::move(patches);
            }
        }
        return;
    }
    const FileVersion current = history.Store(item.source, crc, item.size);
    item.versions = {current};
    for (const FileVersion& version : known) {
        if (item.versions.size() < keep && version.sha256 != current.sha256) {
            item.versions.push_back(version);
        }
    }
    FilePatches patches{.fileSize = item.size, .fileSha256 = {}, .offers = {}};
    Sha256FromHex(current.sha256, patches.fileSha256);
    constexpr std::uint64_t kWindow = std::uint64_t{1} << kLargestPatchWindowLog;
    for (std::size_t i = 1; i < item.versions.size(); ++i) {
        const FileVersion& base = item.versions[i];
        // Beyond the largest window a patch could not reach the old file's start.
        if (base.crc == crc || patches.From(base.crc) != nullptr || base.size > kWindow ||
            item.size > kWindow) {
            continue;
        }
        if (auto offer = StagePatch(item, history, base, options)) {
            patches.offers.push_back(std::move(*offer));
        }
    }
    if (!patches.offers.empty()) {
        item.patches = std::move(patches);
    }
}

// Every staged archive and patch removed: a failed publication leaves no new file behind.
void DropStaged(std::vector<Item>& items) {
    for (Item& item : items) {
        if (!item.staged.empty()) {
            RemoveFile(PathFromUtf8(item.staged));
            item.staged.clear();
        }
        for (const StagedPatch& patch : item.stagedPatches) {
            RemoveFile(PathFromUtf8(patch.staged));
        }
        item.stagedPatches.clear();
    }
}

std::string ProblemReport(const fs::path& client, const std::vector<std::string>& problems) {
    std::string report = "Cannot publish " + client.string() + ":";
    for (const std::string& problem : problems) {
        report += "\n  " + problem;
    }
    return report;
}

// Packs or keeps every item on several threads; the calling thread reports progress.
void PackAll(std::vector<Item>& items, const PublishOptions& options, const History& history,
             const std::function<void(const PublishProgress&)>& onProgress,
             std::vector<std::string>& problems) {
    // Largest first, so that the last file to finish is a small one.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return items[a].size > items[b].size; });

    PublishProgress progress;
    progress.filesTotal = items.size();
    for (const Item& item : items) {
        progress.bytesTotal += item.size;
    }
    std::atomic<size_t> next{0};
    std::atomic<size_t> filesDone{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = 0;

    auto work = [&] {
        for (;;) {
            size_t at = next++;
            if (at >= order.size() || failed) {
                break;
            }
            Item& item = items[order[at]];
            try {
                item.crc = FileCRC32(item.source);
                if (KeepsArchive(item)) {
                    item.kept = true;
                    bytesDone += item.size;
                } else {
                    Pack(item, options.compressionLevel, bytesDone);
                }
                if (item.patched) {
                    PreparePatches(item, history, options);
                }
                ++filesDone;
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                problems.push_back(e.what());
                failed = true;
            }
        }
        std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };

    unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(items.size())));
    std::vector<std::thread> threads;
    running = items.empty() ? 0 : jobs;
    for (unsigned i = 0; i < jobs && !items.empty(); ++i) {
        threads.emplace_back(work);
    }
    auto report = [&] {
        if (onProgress) {
            progress.filesDone = filesDone;
            progress.bytesDone = std::min<std::uint64_t>(bytesDone, progress.bytesTotal);
            onProgress(progress);
        }
    };
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return running == 0; })) {
            lock.unlock();
            report();
            lock.lock();
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    report();
}

// Writes "[files]" with every entry, with a launcher "[self]", and last "[signed]", which only
// launchers with a key read.
std::string ListText(const std::vector<Item>& items, std::uint64_t release,
                     std::optional<std::int64_t> expires, const std::string& channel) {
    std::string files;
    std::string self;
    std::string signedFiles;
    std::string signedSelf;
    std::string patches;
    std::string selfPatches;
    size_t count = 0;
    for (const Item& item : items) {
        std::string fields =
            item.listPath + "|" + CrcText(item.crc) + "|" + std::to_string(item.archiveSize);
        const std::string facts = SignedFileText(SignedFile{
            .archiveSize = item.archiveSize, .sha256 = item.archiveSha256, .fileSize = item.size});
        if (item.flag == 0) {
            self = "[self]\r\nIAM=" + fields + "\r\n";
            signedSelf = "IAM=" + facts + "\r\n";
            if (item.patches) {
                selfPatches = "IAM=" + FilePatchesText(*item.patches) + "\r\n";
            }
        } else {
            const std::string key = "F" + std::to_string(++count);
            files += key + "=" + fields + "|" + item.flag + "\r\n";
            signedFiles += key + "=" + facts + "\r\n";
            if (item.patches) {
                patches += key + "=" + FilePatchesText(*item.patches) + "\r\n";
            }
        }
    }
    std::string text = "[files]\r\nfcount=" + std::to_string(count) + "\r\n" + files + self;
    if (!patches.empty() || !selfPatches.empty()) {
        text += "\r\n[" + std::string(kPatchSection) + "]\r\n" + patches + selfPatches;
    }
    text +=
        "\r\n[" + std::string(kSignedSection) + "]\r\nrelease=" + std::to_string(release) + "\r\n";
    if (expires) {
        text += "expires=" + UtcText(*expires) + "\r\n";
    }
    text += "channel=" + channel + "\r\n";
    return text + signedFiles + signedSelf;
}

// A channel is one line of visible text, without blanks at its ends (a profile value loses
// them).
void CheckChannel(const std::string& channel) {
    const bool control = std::any_of(channel.begin(), channel.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (channel.empty() || control || channel.front() == ' ' || channel.back() == ' ') {
        throw Error("The channel \"" + channel +
                    "\" is not one line of text without blanks at its ends");
    }
}

// The release number of the list at listFile, if it has one.
std::uint64_t PreviousRelease(const fs::path& listFile) {
    const std::string text = ProfileFile::Load(listFile).ReadString(kSignedSection, "release", "0");
    std::uint64_t release = 0;
    for (const char c : text) {
        // A list without a number reads as "0", so the first release is 1. Anything but digits
        // also gives 0, and the limit keeps the sum from overflowing: at UINT64_MAX / 10 - 1 the
        // next digit still fits, with room for the 1 that Publish adds.
        if (c < '0' || c > '9' || release > UINT64_MAX / 10 - 1) {
            return 0;
        }
        release = release * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return release;
}

// Deletes the file at relative below update, and the folders it leaves empty.
bool RemoveServed(const fs::path& update, const std::string& relative) {
    fs::path archive = update / PathFromUtf8(relative);
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(archive, error)) || !fs::remove(archive, error)) {
        return false;
    }
    for (fs::path folder = archive.parent_path(); folder != update && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!fs::remove(folder, error)) {  // not empty, or gone
            break;
        }
    }
    return true;
}

// Where the versions for patches are kept: never below the update folder, which is served.
fs::path HistoryFolder(const PublishOptions& options, const fs::path& update) {
    if (options.historyDir.empty()) {
        return update.parent_path() / (update.filename().native() + fs::path(".history").native());
    }
    const fs::path history = fs::weakly_canonical(fs::absolute(options.historyDir));
    if (std::mismatch(update.begin(), update.end(), history.begin(), history.end()).first ==
        update.end()) {
        throw Error("The history folder " + history.string() + " lies inside the update folder " +
                    update.string() + ", which is served");
    }
    return history;
}

}  // namespace

std::string DefaultChannel(const std::filesystem::path& updateDir) {
    fs::path folder = fs::absolute(updateDir).lexically_normal();
    if (folder.filename().empty()) {
        folder = folder.parent_path();  // the name before a trailing separator
    }
    return Utf8FromPath(folder.filename());
}

PublishResult Publish(const PublishOptions& options,
                      const std::function<void(const PublishProgress&)>& onProgress) {
    if (options.compressionLevel < 0 || options.compressionLevel > 9) {
        throw Error("The compression level must be between 0 and 9");
    }
    std::error_code error;
    if (!fs::is_directory(options.clientDir, error)) {
        throw Error("The client folder " + options.clientDir.string() + " is not a folder");
    }
    const fs::path client = fs::canonical(options.clientDir);
    const fs::path update = fs::weakly_canonical(fs::absolute(options.updateDir));
    if (std::mismatch(client.begin(), client.end(), update.begin(), update.end()).first ==
        client.end()) {
        throw Error("The update folder " + update.string() + " lies inside the client folder " +
                    client.string() + ", which would publish it too");
    }
    if (fs::exists(update, error) && !fs::is_directory(update, error)) {
        throw Error("The update folder " + update.string() + " is not a folder");
    }
    CheckChannel(options.channel.empty() ? DefaultChannel(update) : options.channel);

    Survey survey(options, client, update);
    survey.Run();
    std::vector<Item>& items = survey.Items();
    std::vector<std::string>& problems = survey.Problems();
    if (!problems.empty()) {
        throw Error(ProblemReport(client, problems));
    }
    fs::create_directories(update, error);
    if (error) {
        throw IoError("Cannot create folder " + update.string() + ": " + error.message(),
                      error.value());
    }

    // The previous publication, if any: what each listed path's archive holds.
    const fs::path listFile = update / kListFileName;
    std::vector<std::string> previousEntries;
    LoadListEntries(listFile, 'c', previousEntries);
    LoadListEntries(listFile, 'n', previousEntries);
    std::map<std::string, Previous> previous;
    const auto previousPatches = PatchIndex::OfFile(listFile);
    for (const std::string& text : previousEntries) {
        // Every entry the load keeps has its four fields.
        const ListEntry entry = *ParseListEntry(text);
        const FilePatches* patches = previousPatches->Find(text);
        previous.emplace(entry.path,
                         Previous{entry.crc, entry.size,
                                  patches ? std::optional<FilePatches>(*patches) : std::nullopt});
    }
    std::string previousSelf;
    std::optional<FilePatches> previousSelfPatches;
    const std::string selfText = ProfileFile::Load(listFile).ReadString("self", "IAM", "");
    if (const auto self = ParseSelfEntry(selfText); self && IsPlainFileName(self->name)) {
        previousSelf = self->name;
        if (const FilePatches* patches = previousPatches->FindSelf(selfText)) {
            previousSelfPatches = *patches;
        }
        for (Item& item : items) {
            if (item.flag == 0 && item.listPath == previousSelf) {
                item.previous = Previous{self->crc, self->size, previousSelfPatches};
            }
        }
    }
    for (Item& item : items) {
        if (item.flag != 0) {
            if (auto found = previous.find(item.listPath); found != previous.end()) {
                item.previous = found->second;
            }
        }
    }

    History history(HistoryFolder(options, update));
    std::vector<std::string> patchedFiles;
    for (Item& item : items) {
        item.patched = options.patchBases > 0 && item.size >= options.patchMinSize;
        if (item.patched) {
            patchedFiles.push_back(item.relative);
        }
    }
    PackAll(items, options, history, onProgress, problems);
    if (!problems.empty()) {
        DropStaged(items);
        throw Error(ProblemReport(client, problems));
    }

    PublishResult result;
    auto moveIntoPlace = [&items](const std::string& staged, const fs::path& place,
                                  const char* what) {
        std::error_code moved;
        fs::rename(PathFromUtf8(staged), place, moved);
        if (moved) {
            const int code = moved.value();
            DropStaged(items);
            throw IoError(std::string("Cannot move the new ") + what + " into place at " +
                              place.string() + ": " + SystemErrorText(code),
                          code);
        }
    };
    for (Item& item : items) {
        if (item.staged.empty()) {
            ++result.kept;
            continue;
        }
        moveIntoPlace(item.staged, item.archive, "archive");
        item.staged.clear();
        ++result.packed;
    }
    for (Item& item : items) {
        for (const StagedPatch& patch : item.stagedPatches) {
            moveIntoPlace(patch.staged, patch.place, "patch");
            ++result.patches;
        }
        if (item.patches) {
            result.patchesKept += item.patches->offers.size() - item.stagedPatches.size();
        }
        item.stagedPatches.clear();
    }
    // The history names the versions the next publication patches from before the list names
    // the new ones: a failure between the two leaves it a version more, never one less.
    for (const Item& item : items) {
        if (item.patched) {
            history.Set(item.relative, item.versions);
        }
    }
    history.KeepOnly(patchedFiles);
    history.Save();
    // The archives reach the disk before the list that names them.
    SyncFileSystem(update);
    result.release = PreviousRelease(listFile) + 1;
    const std::string listText =
        ListText(items, result.release, options.expires,
                 options.channel.empty() ? DefaultChannel(update) : options.channel);
    const fs::path signatureFile = update / (std::string(kListFileName) + ".minisig");
    WriteFileAtomically(listFile, listText);
    WritePrecompressedList(listFile, listText);
    if (options.signingKey) {
        const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                                    "\tfile:" + std::string(kListFileName) +
                                    "\trelease:" + std::to_string(result.release);
        WriteFileAtomically(signatureFile, SignMessage(*options.signingKey, listText, comment));
    } else {
        // A signature of an earlier list would only make every launcher refuse this one.
        RemoveFile(signatureFile);
    }

    std::set<std::string> listed;
    for (const Item& item : items) {
        listed.insert(item.flag == 0 ? item.listPath : item.relative);
        result.files += item.flag != 0 ? 1 : 0;
    }
    for (const auto& [path, unused] : previous) {
        std::string relative = ReplaceAll(path, "\\", "/");
        if (!listed.contains(relative) && RemoveServed(update, relative + ".7z")) {
            ++result.removed;
        }
    }
    // Patches the new list no longer names: their base left the history, or their file changed.
    std::set<std::string> offered;
    for (const Item& item : items) {
        if (item.patches) {
            for (const PatchOffer& offer : item.patches->offers) {
                offered.insert(PatchRelativePath(item.relative, offer));
            }
        }
    }
    auto removeUnoffered = [&](const std::string& path, const std::optional<FilePatches>& patches) {
        for (const PatchOffer& offer : patches ? patches->offers : std::vector<PatchOffer>{}) {
            const std::string relative = PatchRelativePath(path, offer);
            if (!offered.contains(relative) && RemoveServed(update, relative)) {
                ++result.patchesRemoved;
            }
        }
    };
    for (const auto& [path, entry] : previous) {
        removeUnoffered(path, entry.patches);
    }
    removeUnoffered(previousSelf, previousSelfPatches);
    if (!previousSelf.empty() && !listed.contains(previousSelf) &&
        RemoveServed(update, previousSelf + ".7z")) {
        ++result.removed;
    }
    return result;
}

}  // namespace vestrel
