// UTF-8 and UTF-16 conversions: see utf16.h.
#include "utf16.h"

#include <cstdint>

namespace vestrel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
    // 0x200, give 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

// The character that begins at text[at], moving at past it; a malformed sequence gives
// kReplacement and moves past its first byte only, so the bytes after it are read afresh.
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
    // Needs at < text.size(). From here at is past the lead byte, which is all that the early
    // returns below consume.
    const auto lead = static_cast<std::uint8_t>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    int continuation = 0;
    char32_t c = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    if (text.size() - at < static_cast<std::size_t>(continuation)) {
        return kReplacement;
    }
    for (int i = 0; i < continuation; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[at + i]);
        if ((byte & 0xC0) != 0x80) {
            return kReplacement;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    // E0 80 80 decodes to 0, below its least of 0x800, so it is refused as overlong; ED A0 80
    // gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000, past the last character.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return kReplacement;
    }
    at += continuation;
    return c;
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes, four bytes giving
    // two.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        AppendUtf16(out, DecodeUtf8(text, at));
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    // Only a starting size, since one unit can take three bytes.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char32_t unit = text[at];
        // A high surrogate in last place fails the bound test and becomes the replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00));
            // The low half is already used; without this step it would be read again as unpaired.
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    // char8_t text is UTF-8 on every system.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vestrel
