// UTF-8, the engine's text, and UTF-16, the text of every Windows call. Paths are built from
// UTF-8 and read back as UTF-8 the same on every system, where std::filesystem would use the
// Windows ANSI code page for narrow strings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestrel {

// Bytes that are not well-formed UTF-8 (a stray or missing continuation byte, an overlong form,
// a surrogate, a value above U+10FFFF) each become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// The path whose text is the UTF-8 text given, and the UTF-8 text of a path.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace vestrel
