// Reading and writing Windows profile (INI) files: case-insensitive section and key names,
// first match wins, blanks and one pair of matching quotes dropped from values, values cut at
// 2047 characters. Files may be UTF-8, Windows-1252, UTF-8 with BOM or UTF-16LE with BOM;
// every text handed in or out is UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The integer rule of profile files: the whole text is a number, decimal or hexadecimal after
// a leading "0x", "$" or "x", with an optional sign, within 32 bits. Anything else: nullopt.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

// A profile file read once into memory. A missing or unreadable file (a folder, a binary
// file, invalid UTF-16) reads as empty: every lookup gives the caller's default.
class ProfileFile {
public:
    static ProfileFile Load(const std::filesystem::path& file);
    static ProfileFile FromBytes(std::string_view bytes);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The integer rule above; the default when the key is missing or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;

private:
    struct Entry {
        std::string section;  // as written, compared case-insensitively
        std::string key;
        std::string value;    // already trimmed, unquoted and cut
    };
    std::vector<Entry> m_entries;
};

// Sets one key: replaces its value where it stands, or adds the key at the end of its
// section, or adds the section at the end of the file, or creates the file. Every other line
// and the file's encoding stay as they were; the file is replaced atomically. Folders are never
// created. Throws IoError("Unable to write to <file>") when the write cannot happen.
void WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace vestrel
