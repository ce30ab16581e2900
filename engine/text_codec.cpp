// UTF-8, Windows-1252 and UTF-16 conversions: see text_codec.h.
#include "text_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "utf16.h"

namespace vestrel {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i]; returns its length in bytes, or 0 when the bytes there are
// not well-formed UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c) {
    // i must lie within text. The cast keeps bytes from 0x80 up positive where char is signed, so
    // the comparison with 0x80 below holds.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t length;
    // The smallest character that needs this length. Anything below it was written too long: C0 80
    // decodes to 0, under the 0x80 of two bytes, and is refused at the end.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so a sequence cut off by the end of text gives 0.
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Plain ASCII eight bytes at a time: long lines of it are the common case.
        while (n - i >= 8) {
            std::uint64_t word;
            // memcpy because the bytes may stand at any alignment. The mask tests the top bit of
            // all eight, so byte order plays no part.
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        // The fast loop may have used up the last byte, and DecodeUtf8 needs one to read.
        if (i >= n) {
            break;
        }
        char32_t c;
        const std::size_t length = DecodeUtf8(bytes, i, c);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Byte 0x80 takes index 0 and gives U+20AC; outside this range the byte is itself the
        // character's number.
        if (b >= 0x80 && b < 0xA0) {
            AppendUtf8(out, kCp1252High[b - 0x80]);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t length = DecodeUtf8(text, i, c);
        if (length == 0) {
            // Moving on by a single byte gives one "?" for each bad byte and lets a well-formed
            // character right after it still be read.
            out += '?';
            ++i;
            continue;
        }
        i += length;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        // The table also holds U+0081 and the other control characters of unassigned bytes, so
        // these return to their own byte instead of "?".
        for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
            if (kCp1252High[k] == c) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

namespace {

// Without Lossy, the first unpaired surrogate ends the work with out partly filled, and
// Utf16ToUtf8 discards it. With Lossy the result is always true, so Utf16ToUtf8Lossy ignores it.
template <bool Lossy>
bool Utf16ToUtf8Into(std::u16string_view units, std::string& out) {
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // For D83D DE00, 0x3D shifted by ten is 0xF400; with 0x200 and 0x10000 added that is
            // U+1F600. The extra step below keeps the second unit from being read again as
            // unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!Lossy) {
                return false;
            }
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return true;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    if (!Utf16ToUtf8Into<false>(units, out)) {
        return std::nullopt;
    }
    return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view units) {
    std::string out;
    Utf16ToUtf8Into<true>(units, out);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t length = DecodeUtf8(text, i, c);
        if (length == 0) {
            c = kReplacement;
            ++i;
        } else {
            i += length;
        }
        if (c >= 0x10000) {
            // The same sum backwards: U+1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives
            // D83D and whose lower ten bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The first byte alone tells the length, which holds because valid text keeps i on the
        // start of a character.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const std::size_t need = length == 4 ? 2 : 1;
        // A surrogate pair counts whole or not at all: with maxUnits 2, "a" and U+1F600 would need
        // 3 units, so the cut falls after "a".
        if (units + need > maxUnits) {
            break;
        }
        units += need;
        i += length;
    }
    return text.substr(0, std::min(i, text.size()));
}

}  // namespace vestrel
