// Fuzz target: any bytes read as a profile file. The entries agree with a line-by-line reading
// of the text, lookups agree with the section's entries, every text handed out is UTF-8 within
// the value limit, integers follow the integer rule, and the same text stored as UTF-8, as
// Windows-1252 or as UTF-16 reads the same.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "profile.h"
#include "text_codec.h"

namespace vestrel::fuzz {
namespace {

constexpr std::size_t kMaxValueUnits = 2047;

// The integer rule, written independently of the reader: an optional sign, an optional "0x",
// "$" or "x" for hexadecimal, then digits of that base and nothing else, within 32 bits.
std::optional<std::int32_t> IntegerRule(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && FoldAscii(text[1]) == 'x') {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '$' || FoldAscii(text[0]) == 'x')) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    if (value > limit) {
        return std::nullopt;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

std::string AsUtf16File(std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : Utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

void CheckSection(const ProfileFile& profile, const std::string& section) {
    const auto entries = profile.Entries(section);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ProfileEntry& entry = entries[i];
        FUZZ_REQUIRE(!entry.key.empty(), "a key without a name", section);
        FUZZ_REQUIRE(kProfileBlanks.find(entry.key.front()) == std::string_view::npos &&
                         kProfileBlanks.find(entry.key.back()) == std::string_view::npos,
                     "a key name keeps its blanks", Printable(entry.key));
        FUZZ_REQUIRE(entry.key.find_first_of("\r\n=") == std::string::npos,
                     "a key holds a line break", Printable(entry.key));
        FUZZ_REQUIRE(entry.value.find_first_of("\r\n") == std::string::npos,
                     "a value holds a line break", Printable(entry.value));
        FUZZ_REQUIRE(IsValidUtf8(entry.key) && IsValidUtf8(entry.value), "text out is not UTF-8",
                     Printable(entry.key + "=" + entry.value));
        FUZZ_REQUIRE(Utf8ToUtf16(entry.value).size() <= kMaxValueUnits, "a value above the limit");
        FUZZ_REQUIRE(ParseProfileInteger(entry.value) == IntegerRule(entry.value),
                     "the integer rule disagrees", Printable(entry.value));

        // A lookup, in either case, finds the first key of the name.
        std::size_t first = 0;
        while (!EqualNoCase(entries[first].key, entry.key)) {
            ++first;
        }
        const std::string& expected = entries[first].value;
        for (const std::string& name : {entry.key, UpperAscii(entry.key)}) {
            FUZZ_REQUIRE(profile.ReadString(section, name, "\nmissing") == expected,
                         "ReadString misses the first key of its name", Printable(name));
            FUZZ_REQUIRE(
                profile.ReadInteger(section, name, 12345) == IntegerRule(expected).value_or(12345),
                "ReadInteger disagrees with the value", Printable(expected));
        }
    }
    // A name with a line break can stand in no file.
    FUZZ_REQUIRE(profile.ReadString(section, "no\nsuch key", "dflt") == "dflt",
                 "a missing key does not give the default");
    FUZZ_REQUIRE(profile.ReadInteger(section, "no\nsuch key", -7) == -7,
                 "a missing integer does not give the default");
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kProfileBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kProfileBlanks) - first + 1);
}

// The entries of the first section of a name, worked out line by line from the text: a "["
// line with a "]" starts a section named by what lies up to its last "]"; another line with a
// name before its first "=" is a key, unless it starts with ";".
std::vector<ProfileEntry> ModelEntries(std::string_view text, std::string_view section) {
    std::vector<ProfileEntry> entries;
    bool inside = false;
    bool seen = false;
    for (const std::string_view raw : TextLines(text)) {
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[' && line.find(']') != std::string_view::npos) {
            const std::string_view name = TrimBlanks(line.substr(1, line.rfind(']') - 1));
            if (inside) {
                break;
            }
            inside = !seen && EqualNoCase(name, section);
            seen = seen || inside;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inside || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        if (key.empty()) {
            continue;
        }
        // The line was trimmed at its end already, so the value's end is the line's.
        std::string_view value = TrimBlanks(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        entries.push_back({std::string(key), std::string(CutToUtf16Units(value, kMaxValueUnits))});
    }
    return entries;
}

// Every section the text names has the same entries in both readings.
void RequireSameReading(const ProfileFile& a, const ProfileFile& b,
                        const std::set<std::string>& sections, std::string_view how) {
    for (const std::string& section : sections) {
        const auto x = a.Entries(section);
        const auto y = b.Entries(section);
        FUZZ_REQUIRE(x.size() == y.size(), how, "section " + Printable(section));
        for (std::size_t i = 0; i < x.size(); ++i) {
            FUZZ_REQUIRE(x[i].key == y[i].key && x[i].value == y[i].value, how,
                         Printable(x[i].key + "=" + x[i].value) + " vs " +
                             Printable(y[i].key + "=" + y[i].value));
        }
    }
}

}  // namespace
}  // namespace vestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vestrel;
    using namespace vestrel::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ProfileFile profile = ProfileFile::FromBytes(bytes);

    const std::optional<std::string> text = DecodeProfileText(bytes);
    const std::set<std::string> sections = SectionNamesToTry(text.value_or(std::string(bytes)));
    for (const std::string& section : sections) {
        CheckSection(profile, section);
        if (text) {
            const std::vector<ProfileEntry> model = ModelEntries(*text, section);
            const auto entries = profile.Entries(section);
            FUZZ_REQUIRE(model.size() == entries.size(), "the entries differ from the lines",
                         "section " + Printable(section));
            for (std::size_t i = 0; i < model.size(); ++i) {
                FUZZ_REQUIRE(model[i].key == entries[i].key && model[i].value == entries[i].value,
                             "an entry differs from its line",
                             Printable(model[i].key + "=" + model[i].value) + " vs " +
                                 Printable(entries[i].key + "=" + entries[i].value));
            }
        }
        if (!text) {
            FUZZ_REQUIRE(profile.Entries(section).empty(), "bytes that hold no text gave entries",
                         Printable(section));
        }
    }
    FUZZ_REQUIRE(profile.Entries("no\nsuch section").empty(),
                 "a section nobody can name was found");

    if (text) {
        RequireSameReading(profile, ProfileFile::FromBytes("\xEF\xBB\xBF" + *text), sections,
                           "the text reads differently as UTF-8");
        RequireSameReading(profile, ProfileFile::FromBytes(AsUtf16File(*text)), sections,
                           "the text reads differently as UTF-16");
        if (KindOf(bytes) == TextKind::Utf8) {
            // Text the code page holds reads the same from its 8-bit form, unless those bytes
            // look like UTF-16 or UTF-8 (a byte-order mark, or UTF-8 throughout).
            const std::string cp1252 = Utf8ToCp1252(*text);
            if (Cp1252ToUtf8(cp1252) == *text && KindOf(cp1252) == TextKind::Cp1252 &&
                !cp1252.starts_with("\xEF\xBB\xBF")) {
                RequireSameReading(profile, ProfileFile::FromBytes(cp1252), sections,
                                   "the text reads differently as Windows-1252");
            }
        }
    }
    return 0;
}
