// Update directories for tests: see update_dir.h.
#include "update_dir.h"

#include <algorithm>
#include <fstream>

#include "crc.h"
#include "seven_zip.h"
#include "temp_dir.h"

namespace vestrel::test {

namespace {

// Each file is packed from a scratch folder into its own archive, and a text entry is kept for it
// in memory until WriteList puts the entries into updates.lst. Archives are therefore on disk as
// soon as Add or SetSelf returns, but the list is not, and entries added after WriteList need
// another call.
std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ArchiveBytesSize(const std::filesystem::path& archive) {
    return std::to_string(std::filesystem::file_size(archive));
}

// Packs content under the name stored into archive, through a scratch folder beside it.
void PackOne(const std::filesystem::path& archive, const std::string& stored,
             const std::string& content) {
    TempDir scratch;
    WriteFile(scratch / stored, content);
    std::filesystem::create_directories(archive.parent_path());
    // An archive left by an earlier Add of the same path is deleted first; remove does not fail
    // when there is none.
    std::filesystem::remove(archive);
    MakeArchive(scratch.Path(), archive, {stored});
}

}  // namespace

std::string CrcTextOf(const std::string& content) {
    // CRC-32 starts with all bits set and inverts the final value; both steps are done here,
    // around the helper.
    return CrcText(~UpdateCRC32(0xFFFFFFFFu, content.data(), content.size()));
}

UpdateDirectory::UpdateDirectory(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path UpdateDirectory::ArchiveOf(const std::string& path) const {
    return m_folder / (Slashes(path) + ".7z");
}

void UpdateDirectory::Add(const ListedFile& file) {
    const auto archive = ArchiveOf(file.path);
    const auto slash = file.path.find_last_of('\\');
    // For "system\l2.ini" the archive is system/l2.ini.7z, but the name stored inside is just
    // "l2.ini".
    const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    PackOne(archive, name, file.content);
    // The CRC is of the unpacked content and the size is of the packed archive, so PackOne has to
    // run first.
    m_entries.push_back(file.path + "|" + CrcTextOf(file.content) + "|" +
                        ArchiveBytesSize(archive) + "|" + file.flag);
}

void UpdateDirectory::AddRawEntry(std::string entry) {
    m_entries.push_back(std::move(entry));
}

void UpdateDirectory::SetSelf(const std::string& name, const std::string& content) {
    const auto archive = m_folder / (name + ".7z");
    PackOne(archive, name + ".New", content);
    m_selfEntry = name + "|" + CrcTextOf(content) + "|" + ArchiveBytesSize(archive);
}

void UpdateDirectory::SetSelfEntry(std::string entry) {
    m_selfEntry = std::move(entry);
}

void UpdateDirectory::WriteList() const {
    std::string list = "[files]\r\nfcount=" + std::to_string(m_entries.size()) + "\r\n";
    // Keys count from 1: with two entries the list holds fcount=2, F1 and F2.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        list += "F" + std::to_string(i + 1) + "=" + m_entries[i] + "\r\n";
    }
    if (!m_selfEntry.empty()) {
        list += "[self]\r\nIAM=" + m_selfEntry + "\r\n";
    }
    WriteFile(m_folder / "updates.lst", list);
}

void ReplacePublishedList(const std::filesystem::path& list, const std::string& text) {
    std::filesystem::path gzipped = list;
    gzipped += ".gz";
    std::filesystem::remove(gzipped);
    WriteFile(list, text);
}

}  // namespace vestrel::test
