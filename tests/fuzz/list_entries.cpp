// Fuzz target: any bytes as the update list. Each kind's load holds exactly the entries the
// list rule selects, in key order; every entry taken apart from the end has a valid path; and
// SplitFromEnd and ReplaceAll keep their contracts on the same texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "profile.h"
#include "update_list.h"

namespace vestrel::fuzz {
namespace {

namespace fs = std::filesystem;

// The pieces, last first, without empty ones: checked against a forward scan of the text.
void CheckSplit(std::string_view text, std::string_view delimiters) {
    const std::vector<std::string> pieces = SplitFromEnd(text, delimiters);
    std::vector<std::string> forward;
    std::string current;
    for (const char c : text) {
        if (delimiters.find(c) != std::string_view::npos) {
            if (!current.empty()) {
                forward.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        forward.push_back(current);
    }
    FUZZ_REQUIRE(std::vector<std::string>(forward.rbegin(), forward.rend()) == pieces,
                 "SplitFromEnd disagrees with a forward scan", Printable(text));
}

void CheckReplace(std::string_view text) {
    const std::string replaced = ReplaceAll(text, "\\", "/");
    FUZZ_REQUIRE(replaced.size() == text.size() && replaced.find('\\') == std::string::npos,
                 "ReplaceAll left a backslash or changed the length", Printable(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        FUZZ_REQUIRE(replaced[i] == (text[i] == '\\' ? '/' : text[i]), "ReplaceAll changed more",
                     Printable(text));
    }
    // Growing replacements are never searched again.
    const std::string doubled = ReplaceAll(text, "|", "||");
    FUZZ_REQUIRE(ReplaceAll(doubled, "||", "|") == text, "ReplaceAll overlapped", Printable(text));
}

// The list rule, in its plain form: the keys F1 to Fn by number (a key's text is "F" and the
// number in decimal), empty ones and those of the other kind passed over, and the path, the
// fourth piece from the end, valid. Only numbers some key of the section spells can be
// present, so only those are looked up.
std::vector<std::string> Expected(const ProfileFile& list, char kind) {
    const std::int32_t count = list.ReadInteger("files", "fcount", 0);
    std::set<std::int64_t> numbers;
    for (const ProfileEntry& entry : list.Entries("files")) {
        const std::string_view key = entry.key;
        if (key.size() < 2 || key.size() > 11 || FoldAscii(key[0]) != 'f') {
            continue;
        }
        const std::string digits(key.substr(1));
        if (digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::int64_t n = std::stoll(digits);
        if (n >= 1 && n <= count) {
            numbers.insert(n);
        }
    }
    std::vector<std::string> entries;
    for (const std::int64_t n : numbers) {
        const std::string value = list.ReadString("files", "F" + std::to_string(n), "");
        if (value.empty() || value.back() != kind) {
            continue;
        }
        const std::vector<std::string> pieces = SplitFromEnd(value, "|");
        if (pieces.size() >= 4 && IsValidListPath(pieces[3])) {
            entries.push_back(value);
        }
    }
    return entries;
}

}  // namespace
}  // namespace vestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vestrel;
    using namespace vestrel::fuzz;
    static TempFolder folder("vestrel-fuzz-list");
    const fs::path file = folder.Path() / "updates.lst";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteBytes(file, bytes);

    const ProfileFile list = ProfileFile::Load(file);
    for (const char kind : {'c', 'n'}) {
        std::vector<std::string> entries = {"kept"};
        LoadListEntries(file, kind, entries);
        FUZZ_REQUIRE(!entries.empty() && entries.front() == "kept",
                     "a load emptied the list first");
        entries.erase(entries.begin());
        FUZZ_REQUIRE(entries == Expected(list, kind), "the load disagrees with the list rule",
                     std::string("kind ") + kind);
        for (const std::string& entry : entries) {
            CheckSplit(entry, "|");
            CheckReplace(SplitFromEnd(entry, "|")[3]);
        }
    }
    for (const ProfileEntry& entry : list.Entries("files")) {
        CheckSplit(entry.value, "|");
    }
    // The raw bytes too, with delimiter sets taken from the input itself.
    CheckSplit(bytes, "|");
    CheckSplit(bytes, bytes.substr(0, 2));
    CheckReplace(bytes.substr(0, 4096));
    fs::remove(file);
    return 0;
}
