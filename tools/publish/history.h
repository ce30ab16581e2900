// The publisher's history: the last versions of each large file, kept so that the next
// publication can make patches from them. It lies in a folder of its own that is never served
// (by default beside the update folder, "<update folder>.history"): a list "versions.lst" and
// one copy per version, named by its SHA-256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vestrel {

struct FileVersion {
    std::string sha256;  // hex: the copy's name
    std::string crc;     // CRC text, as the list names it
    std::uint64_t size = 0;
};

class History {
public:
    // Reads the history in folder; a missing one is empty.
    explicit History(std::filesystem::path folder);

    // The versions of the file at relative ("/" between names), the published one first.
    const std::vector<FileVersion>& Of(const std::string& relative) const;
    void Set(const std::string& relative, std::vector<FileVersion> versions);
    // Forgets every file but those named.
    void KeepOnly(const std::vector<std::string>& relatives);

    std::filesystem::path CopyOf(const FileVersion& version) const;
    // Copies source into the history (its copy is written whole before it takes its name) and
    // returns the version, its SHA-256 computed from the bytes copied. Throws Error when they
    // are not size bytes with the CRC text crc (the file changed meanwhile) or cannot be
    // written. Safe to call from several threads.
    FileVersion Store(const std::filesystem::path& source, const std::string& crc,
                      std::uint64_t size) const;

    // Writes versions.lst in one step, then removes the copies it no longer names.
    void Save() const;

private:
    std::filesystem::path m_folder;
    std::map<std::string, std::vector<FileVersion>> m_files;
};

}  // namespace vestrel
