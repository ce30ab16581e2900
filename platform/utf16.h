// UTF-8, the engine's text, and UTF-16, the text of every Windows call. Paths are built from
// UTF-8 and read back as UTF-8 the same on every system, where std::filesystem would use the
// Windows ANSI code page for narrow strings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestrel {

// Appends the UTF-8 form of the character c (at most U+10FFFF, no surrogate).
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes that are not well-formed UTF-8 (a stray or missing continuation byte, an overlong form,
// a surrogate, a value above U+10FFFF) each become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// The path whose text is the UTF-8 text given, and the UTF-8 text of a path.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace vestrel
