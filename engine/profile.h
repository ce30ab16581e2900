// Reading and writing Windows profile (INI) files: case-insensitive section and key names,
// first match wins, blanks and one pair of matching quotes dropped from values, values cut at
// 2047 characters. Files may be UTF-8, Windows-1252, UTF-8 with BOM or UTF-16LE with BOM;
// every text handed in or out is UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The integer rule of profile files: the whole text is a number, decimal or hexadecimal after
// a leading "0x", "$" or "x", with an optional sign, within 32 bits. Anything else: nullopt.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

// One key of a section, as read: value trimmed, unquoted and cut.
struct ProfileEntry {
    std::string key;
    std::string value;
};

// A profile file read once into memory. A missing or unreadable file (a folder, invalid
// UTF-16, a file above 32 MiB) reads as empty: every lookup gives the caller's default. The
// text ends at the first NUL (a crash or a full disk leaves a tail of zeros); CRLF, LF and a
// lone CR end a line. Names are compared with ASCII case folding. Only the first section of a
// name is searched, and within it the first key of a name wins. A line "[name]" starts a
// section whose name runs to the last "]" of the line; a line "key=value" sets a key; lines
// before the first section, lines starting with ";" and other lines without "=" set nothing.
// Blanks, the DOS end-of-file mark (0x1A) among them, are dropped around names and values.
class ProfileFile {
public:
    static ProfileFile Load(const std::filesystem::path& file);
    static ProfileFile FromBytes(std::string_view bytes);

    // The value of a key that is present, even when empty; otherwise defaultValue.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The integer rule above; the default when the key is missing or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // Every key of the first section of that name, in file order (repeated keys included);
    // empty when there is no such section. Lets a caller walk a long section in one pass.
    std::span<const ProfileEntry> Entries(std::string_view section) const;

private:
    struct Section {
        std::string name;
        std::vector<ProfileEntry> entries;
    };
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> m_sections;
};

// Sets one key: replaces its value where it stands (the text up to and including "=" stays),
// or adds the key after the last line of its section, or adds the section at the end of the
// file, or creates the file. Every other byte and the file's encoding and line ends stay as
// they were, except a tail of zeros after the text, which is dropped; text the file's code
// page cannot hold becomes "?". A new file is UTF-8 without a byte-order mark, with CRLF line
// ends. The file is replaced atomically (a sibling is written, flushed and renamed over it)
// with its permissions kept. Folders are never created.
// Throws IoError("Unable to write to <full path>") when the write cannot happen: a missing or
// unwritable folder, a file without write permission (refused even for root), a folder in the
// file's place, a file the reader cannot make sense of or that holds more than zeros after a
// NUL, a name or value that would break the line structure (a line break or NUL, an empty
// section or key name), or a name that could not be read back (blanks at either end, text the
// file's encoding cannot hold).
void WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

struct ProfileEdit {
    std::string section;
    std::string key;
    std::string value;
};

// Sets several keys, in order, in one replacement of the file: a reader, or a process killed
// meanwhile, finds all of them set or none. The rules and failures of WriteProfileString; one
// edit that may not be written refuses them all.
void WriteProfileStrings(const std::filesystem::path& file, std::span<const ProfileEdit> edits);

}  // namespace vestrel
