// Builds an update directory for tests the way an operator publishes one: every file packed
// into its own 7z archive at its relative path + ".7z", and updates.lst naming each with its
// CRC-32, archive size and flag.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vestrel::test {

struct ListedFile {
    std::string path;     // relative, "\" separators, as the list writes it
    std::string content;  // the wanted content
    char flag = 'c';      // 'c' checked at every start, 'n' on request
};

// Usage:
//
//     TempDir updates;
//     UpdateDirectory dir(updates.Path());
//     dir.Add({"system\\l2.ini", "new", 'c'});
//     dir.Add({"data\\big.dat", "...", 'n'});
//     dir.SetSelf("vestrel", launcherBytes);   // optional: the launcher's own archive
//     dir.WriteList();                         // writes updates.lst
class UpdateDirectory {
public:
    explicit UpdateDirectory(std::filesystem::path folder);

    // Packs the file (archive made with 7zz -mx=1) and remembers its entry.
    void Add(const ListedFile& file);
    // Adds an entry text as it stands, without an archive (malformed entries, odd crcs).
    void AddRawEntry(std::string entry);
    // Packs content as "<name>.New" into "<name>.7z" and sets the self entry "name|crc|size".
    void SetSelf(const std::string& name, const std::string& content);
    void SetSelfEntry(std::string entry);
    // Writes updates.lst from what was added, in order.
    void WriteList() const;

    const std::filesystem::path& Folder() const { return m_folder; }
    const std::vector<std::string>& Entries() const { return m_entries; }
    // The archive of a listed path.
    std::filesystem::path ArchiveOf(const std::string& path) const;

private:
    std::filesystem::path m_folder;
    std::vector<std::string> m_entries;
    std::string m_selfEntry;
};

// Replaces a published list by hand (an operator's edit, an attacker's): list is the new
// updates.lst. The publisher's precompressed copy beside it (updates.lst.gz) goes, since the
// test server, as a server with gzip_static, would go on sending it in place of the edit.
void ReplacePublishedList(const std::filesystem::path& list, const std::string& text);

// The CRC text of a content, as the list writes it.
std::string CrcTextOf(const std::string& content);

}  // namespace vestrel::test
