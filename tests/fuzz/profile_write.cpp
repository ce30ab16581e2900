// Fuzz target: setting one key of a profile file on disk. The input is three lines, the
// section, the key and the value, followed by the file's bytes (none: no file). After a write
// the key reads back as the value and every other key reads as before; a refused write leaves
// the file exactly as it was; no temporary file is left beside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors.h"
#include "fuzz_support.h"
#include "profile.h"
#include "text_codec.h"

namespace vestrel::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxValueUnits = 2047;

// Names and values are UTF-8 on the way in; other bytes are taken as Windows-1252.
std::string AsUtf8(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

std::string_view Line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return line;
}

// What a reader gets for a written value: the text the file's encoding can hold, without
// surrounding blanks, one pair of matching quotes dropped, cut at the value limit.
std::string ReadBackForm(std::string_view value, TextKind kind) {
    std::string held =
        kind == TextKind::Cp1252 ? Cp1252ToUtf8(Utf8ToCp1252(value)) : std::string(value);
    std::string_view text = held;
    const std::size_t first = text.find_first_not_of(kProfileBlanks);
    text = first == std::string_view::npos
               ? std::string_view{}
               : text.substr(first, text.find_last_not_of(kProfileBlanks) - first + 1);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return std::string(CutToUtf16Units(text, kMaxValueUnits));
}

// Two readings of one value: equal, or, when the edit turned a Windows-1252 file into one
// that is UTF-8 throughout (its bytes kept, their meaning taken differently), the same bytes.
bool SameValue(const std::string& before, const std::string& after, bool reinterpreted) {
    if (!reinterpreted) {
        return before == after;
    }
    const std::string bytes = Utf8ToCp1252(before);
    return bytes.starts_with(after) || after.starts_with(bytes);
}

}  // namespace
}  // namespace vestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vestrel;
    using namespace vestrel::fuzz;
    static TempFolder folder("vestrel-fuzz-profile");
    const fs::path file = folder.Path() / "option.ini";

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string section = AsUtf8(Line(rest));
    const std::string key = AsUtf8(Line(rest));
    const std::string value = AsUtf8(Line(rest));
    const std::string original(rest);
    const bool existed = !original.empty();
    if (existed) {
        WriteBytes(file, original);
    }

    bool written = true;
    try {
        WriteProfileString(file, section, key, value);
    } catch (const IoError&) {
        written = false;
    }

    if (!written) {
        FUZZ_REQUIRE(Names(folder.Path()) ==
                         (existed ? std::set<std::string>{"option.ini"} : std::set<std::string>{}),
                     "a refused write left files behind");
        if (existed) {
            FUZZ_REQUIRE(ReadBytes(file) == original, "a refused write changed the file");
        }
        fs::remove(file);
        return 0;
    }
    FUZZ_REQUIRE(Names(folder.Path()) == std::set<std::string>{"option.ini"},
                 "a write left a temporary file behind");
    const std::string bytes = ReadBytes(file);
    fs::remove(file);
    // A write refuses what it cannot keep intact, so the file held text, and after its first
    // NUL at most a tail of zeros, which the write drops.
    const std::optional<std::string> beforeText = DecodeProfileText(original);
    FUZZ_REQUIRE(beforeText.has_value(), "a file without text was written to");
    FUZZ_REQUIRE(OnlyZerosAfterText(original), "a write dropped data after a NUL");
    FUZZ_REQUIRE(!HoldsNul(bytes), "the written file keeps a NUL", Printable(bytes));
    const std::optional<std::string> afterText = DecodeProfileText(bytes);
    FUZZ_REQUIRE(afterText.has_value(), "the written file holds no text", Printable(bytes));
    const TextKind beforeKind = existed ? KindOf(original) : TextKind::Utf8;
    const TextKind afterKind = KindOf(bytes);
    FUZZ_REQUIRE(
        beforeKind == afterKind || (beforeKind == TextKind::Cp1252 && afterKind == TextKind::Utf8),
        "the write changed the file's encoding");
    const bool reinterpreted = beforeKind != afterKind;

    const ProfileFile before = ProfileFile::FromBytes(original);
    const ProfileFile after = ProfileFile::FromBytes(bytes);

    // Names as each reading spells them: the same, unless the file came to be read differently.
    const auto toAfter = [&](const std::string& name) {
        return reinterpreted ? Utf8ToCp1252(name) : name;
    };
    const auto toBefore = [&](const std::string& name) {
        return reinterpreted ? Cp1252ToUtf8(name) : name;
    };

    const std::string got = after.ReadString(toAfter(section), toAfter(key), "\nmissing");
    FUZZ_REQUIRE(SameValue(ReadBackForm(value, beforeKind), got, reinterpreted),
                 "the key does not read back as written",
                 "[" + Printable(section) + "] " + Printable(key) + " = " + Printable(got));

    for (const std::string& name : SectionNamesToTry(*beforeText)) {
        const bool ownSection = EqualNoCase(name, section);
        for (const ProfileEntry& entry : before.Entries(name)) {
            if (ownSection && EqualNoCase(entry.key, key)) {
                continue;
            }
            const std::string was = before.ReadString(name, entry.key, "");
            const std::string now =
                after.ReadString(toAfter(name), toAfter(entry.key), "\nmissing");
            FUZZ_REQUIRE(SameValue(was, now, reinterpreted), "another key changed",
                         "[" + Printable(name) + "] " + Printable(entry.key) + ": " +
                             Printable(was) + " -> " + Printable(now));
        }
    }
    for (const std::string& name : SectionNamesToTry(*afterText)) {
        const bool ownSection = EqualNoCase(toBefore(name), section);
        for (const ProfileEntry& entry : after.Entries(name)) {
            FUZZ_REQUIRE((ownSection && EqualNoCase(toBefore(entry.key), key)) ||
                             before.ReadString(toBefore(name), toBefore(entry.key), "\nmissing") !=
                                 "\nmissing",
                         "a key appeared that was not written",
                         "[" + Printable(name) + "] " + Printable(entry.key));
        }
    }
    return 0;
}
