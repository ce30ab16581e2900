// Helpers shared by the fuzz targets: a property check that stops the run with a readable
// message, temporary folders, whole-file reads and writes, and the text a profile file holds.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::fuzz {

// Prints what broke and aborts, which libFuzzer records as a crash with its input.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});

// Checks a property; the message and its detail are only built when it fails, so checks in
// inner loops cost nothing else.
#define FUZZ_REQUIRE(condition, ...)            \
    do {                                        \
        if (!(condition)) {                     \
            ::vestrel::fuzz::Fail(__VA_ARGS__); \
        }                                       \
    } while (false)

// Text with every non-printable byte escaped, for failure messages.
std::string Printable(std::string_view bytes);

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);

// The names directly inside a folder.
std::set<std::string> Names(const std::filesystem::path& folder);

// What profile files drop around names and values: blanks and the DOS end-of-file mark.
inline constexpr std::string_view kProfileBlanks = " \t\r\v\f\x1A";

// How a profile file's bytes hold its text, worked out from its byte-order mark and from
// whether its bytes up to the first NUL are UTF-8.
enum class TextKind { Utf8, Cp1252, Utf16 };
TextKind KindOf(std::string_view bytes);

// The text of a profile file as UTF-8, up to its first NUL character (a zero byte, or a zero
// unit after a UTF-16 mark), or nothing when that holds no text (malformed UTF-16, an odd
// UTF-16 length).
std::optional<std::string> DecodeProfileText(std::string_view bytes);

// Whether the bytes hold a NUL character, and whether nothing but zero bytes follows the
// first one (true without one).
bool HoldsNul(std::string_view bytes);
bool OnlyZerosAfterText(std::string_view bytes);

// The lines of a text: CRLF, LF and a lone CR each end one.
std::vector<std::string_view> TextLines(std::string_view text);

// Every section name the text spells ("[" lines up to their last "]", trimmed) and the names
// the program asks for, each also in upper case, so lookups exercise the case folding.
std::set<std::string> SectionNamesToTry(std::string_view text);

char FoldAscii(char c);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

}  // namespace vestrel::fuzz
