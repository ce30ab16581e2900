// Helpers shared by the fuzz targets: see fuzz_support.h.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "text_codec.h"

namespace vestrel::fuzz {

namespace fs = std::filesystem;

// Both views are printed with an explicit length because a string_view need not end in a NUL.
// Printing still stops at a NUL inside the text, so raw input should go through Printable first.
// An empty detail prints no second line.
void Fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n*** property violated: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

// The backslash is escaped too, as \x5C, so a \x0A in the output can only stand for a line feed
// byte and not for four typed characters.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // A plain char may be signed, and a byte such as 0xE9 would then be negative and print as
        // more than two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

TempFolder::TempFolder(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp needs the six X at the end of the name and replaces them in place, so on success the
    // pattern itself holds the created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot create a temporary folder", pattern);
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    fs::remove_all(m_path, ignored);
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings buffered write errors to light while they can still be reported. A
    // failed open or write also leaves the stream in a failed state, so this one test covers all
    // three.
    if (!out.flush()) {
        Fail("cannot write", file.string());
    }
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail("cannot read", file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

namespace {

// Where the text of a profile file ends: at its first NUL character (a zero byte, or a zero
// unit after a UTF-16 mark), or at the end of the bytes.
std::size_t TextEnd(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        // Stepping by whole units matters: after the mark, 41 00 00 42 is U+0041 and U+4200,
        // although two zero bytes stand side by side. An odd last byte is never taken for a unit.
        for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
            if (bytes[at] == 0 && bytes[at + 1] == 0) {
                return at;
            }
        }
        return bytes.size();
    }
    const std::size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes.size() : nul;
}

}  // namespace

TextKind KindOf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return TextKind::Utf16;
    }
    // Only the bytes before the first NUL decide between UTF-8 and Windows-1252, so whatever
    // follows it cannot change the answer.
    bytes = bytes.substr(0, TextEnd(bytes));
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return IsValidUtf8(bytes) ? TextKind::Utf8 : TextKind::Cp1252;
}

bool HoldsNul(std::string_view bytes) {
    return TextEnd(bytes) != bytes.size();
}

bool OnlyZerosAfterText(std::string_view bytes) {
    // Without a NUL, TextEnd gives the full size and the loop does not run, so the result is true.
    for (std::size_t at = TextEnd(bytes); at < bytes.size(); ++at) {
        if (bytes[at] != 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> DecodeProfileText(std::string_view bytes) {
    const TextKind kind = KindOf(bytes);
    // The cut comes before the length check, so FF FE 41 00 00 00 07 still reads as "A": the text
    // ends at offset 4 and the odd byte is gone.
    bytes = bytes.substr(0, TextEnd(bytes));
    std::string text;
    switch (kind) {
        case TextKind::Utf16: {
            bytes.remove_prefix(2);
            if (bytes.size() % 2 != 0) {
                return std::nullopt;
            }
            std::u16string units;
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                // The casts stop a signed char from spreading its sign bit: E9 00 must give
                // 0x00E9, not 0xFFE9.
                units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               static_cast<unsigned char>(bytes[i + 1]) << 8);
            }
            std::optional<std::string> converted = Utf16ToUtf8(units);
            if (!converted) {
                return std::nullopt;
            }
            text = std::move(*converted);
            break;
        }
        case TextKind::Utf8:
            text = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
            break;
        case TextKind::Cp1252:
            // A UTF-8 mark can stand before bytes that are not UTF-8; it is dropped here as well.
            text = Cp1252ToUtf8(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
            break;
    }
    return text;
}

// The views point into the given text, which must outlive them. "a\r\n\nb" gives "a", "" and "b",
// while a line break at the very end adds no empty last line.
std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        lines.push_back(text.substr(start, end - start));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

std::set<std::string> SectionNamesToTry(std::string_view text) {
    std::set<std::string> names = {"files", "self", "main", "Video", "Game", "x"};
    for (std::string_view line : TextLines(text)) {
        const std::size_t first = line.find_first_not_of(kProfileBlanks);
        const std::size_t close = line.rfind(']');
        if (first == std::string_view::npos || line[first] != '[' ||
            close == std::string_view::npos) {
            continue;
        }
        // A "]" is not a blank, so it always lies after the "[" and the length cannot go below
        // zero. "[a]b] x" gives "a]b".
        std::string_view inner = line.substr(first + 1, close - first - 1);
        const std::size_t from = inner.find_first_not_of(kProfileBlanks);
        if (from == std::string_view::npos) {
            // Brackets with only blanks between them name the empty section; going on to substr
            // with npos would throw.
            names.insert("");
            continue;
        }
        inner = inner.substr(from, inner.find_last_not_of(kProfileBlanks) - from + 1);
        names.emplace(inner);
    }
    std::set<std::string> all = names;
    for (const auto& name : names) {
        all.insert(UpperAscii(name));
    }
    return all;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Only ASCII letters fold, so accented letters that differ in case stay different and the bytes of
// multi-byte characters are compared as they are.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return out;
}

}  // namespace vestrel::fuzz
