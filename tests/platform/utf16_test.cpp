// UTF-8 and UTF-16, the text of every Windows call: well-formed text round-trips, malformed
// text becomes U+FFFD without swallowing the characters after it.
#include "utf16.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

// Each byte that is not part of a well-formed sequence yields its own U+FFFD, and decoding resumes
// at the very next byte. So E6 B8 followed by z gives two replacements and then z, and the encoded
// surrogate ED A0 80 gives three.
TEST(Utf16, FromUtf8) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"ascii", "system\\l2.ini", u"system\\l2.ini"},
        {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
        {"three bytes", "\xE6\xB8\xB8\xE6\x88\x8F", u"\u6E38\u620F"},
        {"four bytes become a pair", "\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        {"empty", "", u""},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"cut sequence keeps what follows", "\xE6\xB8z", u"\uFFFD\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "ok\xF0\x9F", u"ok\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.name;
    }
}

TEST(Utf16, ToUtf8) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"round trip of every length", u"a\u00E9\u6E38\U0001F3AE",
         "a\xC3\xA9\xE6\xB8\xB8\xF0\x9F\x8E\xAE"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83C)) + u"x", "\xEF\xBF\xBDx"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDF2E)), "\xEF\xBF\xBD"},
        {"pair reversed", std::u16string{char16_t(0xDF2E), char16_t(0xD83C)},
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.name;
    }
}

// The text must come back byte for byte, forward slashes included, and splitting off the last
// component must leave its multi-byte character whole.
TEST(Utf16, PathsKeepTheirUtf8Text) {
    const std::string name = "Spiel\xC3\xA9/syst\xC3\xA8me/\xE6\xB8\xB8.ini";
    const std::filesystem::path path = PathFromUtf8(name);
    EXPECT_EQ(Utf8FromPath(path), name);
    EXPECT_EQ(Utf8FromPath(path.filename()), "\xE6\xB8\xB8.ini");
}

}  // namespace
}  // namespace vestrel
