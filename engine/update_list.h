// The update list updates.lst: its entries ("path|crc|size|flag", taken apart from the end),
// the path rule that keeps every written file inside the game folder, and the addresses
// formed from an entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

inline constexpr std::string_view kListFileName = "updates.lst";

// Pieces of text between the delimiter characters, last piece first, empty pieces dropped.
// "a|b||c" gives {"c", "b", "a"}.
std::vector<std::string> SplitFromEnd(std::string_view text, std::string_view delimiters);

// Every occurrence of sub replaced by repl, left to right, without overlap; an empty sub is
// never found.
std::string ReplaceAll(std::string_view text, std::string_view sub, std::string_view repl);

// Not empty, begins with neither "\" nor "/", contains no ":" and no NUL, and no ".." name
// between its separators ("\" or "/").
bool IsValidListPath(std::string_view path);

// Appends to entries every entry of the list file whose last character is kind ('c' or 'n')
// and whose path is valid, in key order. A missing or unreadable file adds nothing.
void LoadListEntries(const std::filesystem::path& listFile, char kind,
                     std::vector<std::string>& entries);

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
