// Conversions between UTF-8 (every text inside the program), Windows-1252 (the code page of
// the clients' 8-bit files) and UTF-16 (Windows' Unicode files).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel {

// Well-formed UTF-8: no stray or overlong sequences, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Every byte maps to one character; the five bytes that code page leaves unassigned map to
// the control characters of the same number, as Windows maps them.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters the code page cannot hold, and bytes that are not UTF-8, become "?".
std::string Utf8ToCp1252(std::string_view text);

// nullopt when the units hold an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view units);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view units);
// Bytes that are not UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// The longest start of text that holds at most maxUnits UTF-16 units and ends on a character
// boundary. text must be valid UTF-8.
std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits);

}  // namespace vestrel
