// The update list updates.lst: its entries ("path|crc|size|flag", taken apart from the end),
// the path rule that keeps every written file inside the game folder, and the addresses
// formed from an entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vestrel {

class ProfileFile;

inline constexpr std::string_view kListFileName = "updates.lst";

// Pieces of text between the delimiter characters, last piece first, empty pieces dropped.
// "a|b||c" gives {"c", "b", "a"}.
std::vector<std::string> SplitFromEnd(std::string_view text, std::string_view delimiters);

// Every occurrence of sub replaced by repl, left to right, without overlap; an empty sub is
// never found.
std::string ReplaceAll(std::string_view text, std::string_view sub, std::string_view repl);

// One entry of section "files", taken apart once: its fields counted from the end (the last
// piece is the flag, then the size, the crc and the path; pieces left of the path are
// ignored), and its whole text, by which the signed section names it.
struct ListEntry {
    std::string text;
    std::string path;  // as the list spells it, "\" between folders
    std::string crc;   // compared as text with the local file's CRC text
    std::string size;  // the per-file bar's maximum, not yet read as a number
    char kind = 0;     // the entry's last character: 'c', 'n' or anything else
};

// Nothing for an entry of fewer than four non-empty pieces.
std::optional<ListEntry> ParseListEntry(std::string_view text);

// The self entry "name|crc|size", counted from the end; nothing for fewer than three pieces.
struct SelfEntry {
    std::string name;
    std::string crc;
    std::string size;
};
std::optional<SelfEntry> ParseSelfEntry(std::string_view text);

// Not empty, begins with neither "\" nor "/", contains no ":" and no NUL, and no ".." name
// between its separators ("\" or "/").
bool IsValidListPath(std::string_view path);

// The entries of section "files" whose last character is kind ('c' or 'n') and whose path is
// valid, by their number (the first key of each), each with its number; text points into list.
struct NumberedEntry {
    std::int64_t number = 0;
    std::string_view text;
};
std::vector<NumberedEntry> FileEntries(const ProfileFile& list, char kind);

// Appends to entries every entry of the list file whose last character is kind ('c' or 'n')
// and whose path is valid, in key order. A missing or unreadable file adds nothing.
void LoadListEntries(const std::filesystem::path& listFile, char kind,
                     std::vector<std::string>& entries);
// The same from the list parsed.
void LoadListEntries(const ProfileFile& list, char kind, std::vector<std::string>& entries);

// A decimal count: digits only, within 64 bits; nothing otherwise.
std::optional<std::uint64_t> ParseUnsignedDecimal(std::string_view text);

// The first value of every key "F<n>" of a section with 1 <= n <= count, n written without
// leading zeros, by n: how the sections that speak of the entries are read.
std::unordered_map<std::int64_t, std::string> NumberedEntries(const ProfileFile& list,
                                                              std::string_view section,
                                                              std::int64_t count);

// updatesUrl + relative path with "/" separators + ".7z"; nothing else is changed.
std::string ArchiveAddress(std::string_view updatesUrl, std::string_view relativePath);
// updatesUrl + "updates.lst".
std::string ListAddress(std::string_view updatesUrl);
// address asking for the version of its file that version names (the entry's CRC): "?v=" and
// the version, anything but letters and digits percent-encoded ("&v=" after a query of its
// own). A static server ignores the query and serves the file; a cache keys on it, so a
// changed file gets a new address and an old copy is never served for it. Without versioned,
// the address as it stands.
std::string VersionedAddress(std::string address, std::string_view version, bool versioned);

// An entry's size field as an integer (the profile files' integer rule); throws
// Error("'<text>' is not a valid integer value") when it is not one.
int ParseListSize(const std::string& text);

}  // namespace vestrel
