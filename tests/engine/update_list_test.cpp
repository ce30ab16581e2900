// The update list: taking entries apart, the path rule, which entries a load collects, and the
// addresses formed from an entry.
#include "update_list.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace vestrel {
namespace {

using Pieces = std::vector<std::string>;

// Entries are read from the right because the last fields are the fixed ones, so callers index the
// pieces from the end: 0 is the last.
TEST(SplitFromEnd, PiecesComeLastFirstWithoutEmptyOnes) {
    struct Case {
        const char* text;
        const char* delimiters;
        Pieces pieces;
    };
    // The delimiters are a set of characters and not one string: "\\/" splits at either slash.
    // Delimiters in a row, or at the ends, yield no empty piece, so "|||" gives nothing, and an
    // empty set leaves the text in one piece.
    const Case cases[] = {
        {"a|b||c", "|", {"c", "b", "a"}},
        {"|x|", "|", {"x"}},
        {"", "|", {}},
        {"abc", "|", {"abc"}},
        {"|||", "|", {}},
        {"docs\\abc.txt|891568578|150|n", "|", {"n", "150", "891568578", "docs\\abc.txt"}},
        {"a/b\\c", "\\/", {"c", "b", "a"}},
        {"a|b", "", {"a|b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitFromEnd(c.text, c.delimiters), c.pieces) << c.text;
    }
}

// An entry needs four pieces, counted from the right as kind, size, crc and path. Whatever stands
// further left is ignored.
TEST(ParseListEntry, FieldsCountedFromTheEnd) {
    struct Case {
        const char* text;
        bool parsed;
        const char* path;
        const char* crc;
        const char* size;
        char kind;
    };
    // In "a|b|dir\file.dat|7|8|c" the pieces a and b are passed over. In "x|1|2|nc" the kind is
    // the last character, c, and not the whole piece. "|1|2|n" has only three pieces once the
    // empty one is dropped, so it isn't parsed.
    const Case cases[] = {
        {"docs\\abc.txt|891568578|150|n", true, "docs\\abc.txt", "891568578", "150", 'n'},
        {"a|b|dir\\file.dat|7|8|c", true, "dir\\file.dat", "7", "8", 'c'},
        {"x|1|2|nc", true, "x", "1", "2", 'c'},
        // An empty field shifts the ones to its left: no path piece remains.
        {"dir\\file.dat||8|c", false, "", "", "", 0},
        // Empty fields between the counted ones are passed over; the last character is the
        // kind even where it is a separator.
        {"a||dir\\f.dat|7||8|n", true, "dir\\f.dat", "7", "8", 'n'},
        {"p|1|2|n|", true, "p", "1", "2", '|'},
        {"|1|2|n", false, "", "", "", 0},
        {"", false, "", "", "", 0},
    };
    for (const auto& c : cases) {
        const auto entry = ParseListEntry(c.text);
        ASSERT_EQ(entry.has_value(), c.parsed) << c.text;
        if (entry) {
            // The text keeps the entry whole, including the pieces that were passed over.
            EXPECT_EQ(entry->text, c.text);
            EXPECT_EQ(entry->path, c.path);
            EXPECT_EQ(entry->crc, c.crc);
            EXPECT_EQ(entry->size, c.size);
            EXPECT_EQ(entry->kind, c.kind);
        }
    }
    // A launcher's entry has no kind, so three pieces are enough: size, crc and name from the
    // right. The leading x is ignored here too, and two pieces are too few.
    const auto self = ParseSelfEntry("x|vestrel.exe|12|345");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, "vestrel.exe");
    EXPECT_EQ(self->crc, "12");
    EXPECT_EQ(self->size, "345");
    EXPECT_FALSE(ParseSelfEntry("12|345"));
}

TEST(ReplaceAll, LeftToRightWithoutOverlap) {
    struct Case {
        const char* text;
        const char* sub;
        const char* repl;
        const char* result;
    };
    // The search goes on behind each match: in "aaa" the first two letters become b, and the
    // single a left over can't match, which gives "ba". An empty replacement simply removes the
    // matches.
    const Case cases[] = {
        {"a\\b\\c", "\\", "/", "a/b/c"},
        {"aaa", "aa", "b", "ba"},
        {"abab", "ab", "abab", "abababab"},  // a replacement is never searched again
        {"abc", "", "x", "abc"},             // an empty sub is never found
        {"", "a", "b", ""},
        {"xyz", "q", "r", "xyz"},
        {"a.b.c", ".", "", "abc"},
        {"Dir\\Sub\\", "\\", "/", "Dir/Sub/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.sub, c.repl), c.result) << c.text;
    }
}

// A path from the list decides where a file is written, so a path that could lead out of the
// folder has to be refused whichever slash it uses.
TEST(IsValidListPath, KeepsEveryFileInsideTheGameFolder) {
    struct Case {
        const char* path;
        bool valid;
    };
    // Only a whole component of two dots is refused, so "a..b", "..a\b.." and "..." remain
    // ordinary names. A leading slash of either sort is refused, and so is a colon at any place,
    // which covers drive letters. The empty path is invalid as well.
    const Case cases[] = {
        {"l2.exe", true},
        {"system\\l2.ini", true},
        {"system/l2.ini", true},
        {"a..b", true},
        {"..a\\b..", true},
        {"...", true},
        {".\\file", true},
        {"", false},
        {"..\\outside.dll", false},
        {"../outside.dll", false},
        {"dir\\..\\..\\x", false},
        {"dir/..", false},
        {"..", false},
        {"\\abs.dll", false},
        {"/abs.dll", false},
        {"C:\\abs.dll", false},
        {"dir\\a:b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidListPath(c.path), c.valid) << c.path;
    }
}

// The system sees a name only up to its first NUL, so "..\0" would name the game folder's
// parent however the rest of the rule reads it (found by the list_path fuzz target).
TEST(IsValidListPath, RefusesANul) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal: "..\0"sv has 3 characters, where a view made
    // from a plain C string would end at the NUL and test only "..".
    for (const std::string_view path : {"..\0"sv, "dir\\..\0\\x"sv, "file\0.dll"sv, "\0"sv}) {
        // The size identifies the failing case, since a name with a NUL in it prints poorly.
        EXPECT_FALSE(IsValidListPath(path)) << path.size();
    }
}

// Backslashes turn into slashes and ".7z" is added, while the letter case stays as it is, which
// matters on servers that tell L2.ini from l2.ini.
TEST(Addresses, FormedWithoutAnyOtherChange) {
    EXPECT_EQ(ArchiveAddress("http://host/up/", "system\\L2.ini"),
              "http://host/up/system/L2.ini.7z");
    // Blanks and percent signs pass through unencoded, so any escaping is left to whoever uses the
    // address.
    EXPECT_EQ(ArchiveAddress("http://host/up/", "My Dir\\100%.txt"),
              "http://host/up/My Dir/100%.txt.7z");
    EXPECT_EQ(ArchiveAddress("", "a.dll"), "a.dll.7z");
    EXPECT_EQ(ListAddress("http://host/up/"), "http://host/up/updates.lst");
    // No slash is added: a base without one simply gives a wrong address.
    EXPECT_EQ(ListAddress("http://host/up"), "http://host/upupdates.lst");
}

// Gives each test a folder of its own and one list file in it, which Load overwrites on every
// call.
class ListFile : public ::testing::Test {
protected:
    // Starts from an empty vector, so the result holds what this one content yields. The loader
    // itself only appends.
    std::vector<std::string> Load(const std::string& content, char kind) {
        test::WriteFile(m_file, content);
        std::vector<std::string> entries;
        LoadListEntries(m_file, kind, entries);
        return entries;
    }

    // Must stay declared before m_file, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    test::TempDir m_dir;
    std::filesystem::path m_file = m_dir / "updates.lst";
};

// Each case is a complete list file. The entries expected are the full texts, in the order of
// their key numbers.
TEST_F(ListFile, WhichEntriesAreCollected) {
    struct Case {
        const char* name;
        std::string content;
        char kind;
        Pieces entries;
    };
    // The count is the highest key number looked at, not the number of entries found: with 0x10,
    // which is 16, F16 is read and F17 isn't. A count that is missing, negative or not a number
    // yields nothing. The huge count is the largest signed 32-bit value and has an entry at that
    // very key, so a 32-bit counter stepping past it would overflow.
    const Case cases[] = {
        {"missing keys are passed over",
         "[files]\r\nfcount=3\r\nF1=a|1|2|c\r\nF3=b|1|2|c\r\n",
         'c',
         {"a|1|2|c", "b|1|2|c"}},
        {"the kind picks the entries",
         "[files]\r\nfcount=3\r\nF1=a|1|2|c\r\nF2=b|1|2|n\r\nF3=c|1|2|n\r\n",
         'n',
         {"b|1|2|n", "c|1|2|n"}},
        {"hexadecimal count",
         "[files]\r\nfcount=0x10\r\nF16=a|1|2|c\r\nF17=b|1|2|c\r\n",
         'c',
         {"a|1|2|c"}},
        {"keys above the count are never read",
         "[files]\r\nfcount=1\r\nF1=a|1|2|c\r\nF2=b|1|2|c\r\n",
         'c',
         {"a|1|2|c"}},
        {"negative count", "[files]\r\nfcount=-1\r\nF1=a|1|2|c\r\n", 'c', {}},
        {"count of letters", "[files]\r\nfcount=many\r\nF1=a|1|2|c\r\n", 'c', {}},
        {"count of 0", "[files]\r\nfcount=0\r\nF1=a|1|2|c\r\n", 'c', {}},
        {"no count", "[files]\r\nF1=a|1|2|c\r\n", 'c', {}},
        {"no files section", "[self]\r\nIAM=l.exe|1|2\r\n", 'c', {}},
        {"an error page in the list's place", "<html><body>404 Not Found</body></html>", 'c', {}},
        {"upper-case flags are neither kind",
         "[files]\r\nfcount=2\r\nF1=a|1|2|C\r\nF2=b|1|2|N\r\n",
         'c',
         {}},
        {"only the last character counts",
         "[files]\r\nfcount=1\r\nF1=x|1|2|nc\r\n",
         'c',
         {"x|1|2|nc"}},
        {"blanks after an entry are dropped",
         "[files]\r\nfcount=1\r\nF1=a|1|2|c   \t\r\n",
         'c',
         {"a|1|2|c"}},
        {"pieces beyond the fourth from the end",
         "[files]\r\nfcount=1\r\nF1=a|b|dir\\file.dat|7|8|c\r\n",
         'c',
         {"a|b|dir\\file.dat|7|8|c"}},
        {"an empty field leaves no path",
         "[files]\r\nfcount=1\r\nF1=dir\\file.dat||8|c\r\n",
         'c',
         {}},
        {"invalid paths",
         "[files]\r\nfcount=4\r\nF1=..\\outside.dll|1|2|c\r\nF2=\\abs.dll|1|2|c\r\n"
         "F3=C:\\abs.dll|1|2|c\r\nF4=ok.dll|1|2|c\r\n",
         'c',
         {"ok.dll|1|2|c"}},
        {"empty entries are passed over",
         "[files]\r\nfcount=2\r\nF1=\r\nF2=a|1|2|c\r\n",
         'c',
         {"a|1|2|c"}},
        {"key order, not file order",
         "[files]\r\nfcount=2\r\nF2=b|1|2|c\r\nF1=a|1|2|c\r\n",
         'c',
         {"a|1|2|c", "b|1|2|c"}},
        {"names fold case",
         "[FILES]\r\nFCOUNT=2\r\nf1=a|1|2|c\r\nf2=b|1|2|c\r\n",
         'c',
         {"a|1|2|c", "b|1|2|c"}},
        {"the first of a repeated key wins",
         "[files]\r\nfcount=1\r\nF1=a|1|2|c\r\nF1=b|1|2|c\r\n",
         'c',
         {"a|1|2|c"}},
        {"an empty first key hides a later one",
         "[files]\r\nfcount=1\r\nF1=\r\nF1=b|1|2|c\r\n",
         'c',
         {}},
        {"leading zeros name another key", "[files]\r\nfcount=1\r\nF01=a|1|2|c\r\n", 'c', {}},
        {"quotes around an entry", "[files]\r\nfcount=1\r\nF1=\"a|1|2|c\"\r\n", 'c', {"a|1|2|c"}},
        {"a huge count costs only the keys present",
         "[files]\r\nfcount=2147483647\r\nF1=a|1|2|c\r\nF2147483647=b|1|2|c\r\n",
         'c',
         {"a|1|2|c", "b|1|2|c"}},
    };
    // All cases write to the same file, one after another, so the name in the message is what
    // tells them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.content, c.kind), c.entries) << c.name;
    }
}

TEST_F(ListFile, UnicodeListsAreRead) {
    // These two bytes are the byte order mark of little-endian UTF-16.
    std::string bytes = "\xFF\xFE";
    for (const char c : std::string("[files]\r\nfcount=1\r\nF1=a|1|2|c\r\n")) {
        // An ASCII character in this encoding is its own byte followed by a zero byte. The zero is
        // appended as a char, because a C string holding it would count as empty.
        bytes += c;
        bytes += '\0';
    }
    EXPECT_EQ(Load(bytes, 'c'), Pieces{"a|1|2|c"});
}

TEST_F(ListFile, LoadsAppendWithoutEmptying) {
    test::WriteFile(m_file, "[files]\r\nfcount=1\r\nF1=a|1|2|c\r\n");
    // The entry already present must survive both loads, and loading the same file twice gives its
    // entry twice: nothing is emptied or merged. Callers rely on this to gather both kinds in one
    // vector.
    std::vector<std::string> entries = {"earlier"};
    LoadListEntries(m_file, 'c', entries);
    LoadListEntries(m_file, 'c', entries);
    EXPECT_EQ(entries, (Pieces{"earlier", "a|1|2|c", "a|1|2|c"}));
}

TEST_F(ListFile, MissingFileAddsNothing) {
    std::vector<std::string> entries;
    LoadListEntries(m_dir / "absent.lst", 'c', entries);
    // A folder in the file's place is treated like a missing file: nothing is added and nothing is
    // thrown.
    LoadListEntries(m_dir.Path(), 'c', entries);
    EXPECT_TRUE(entries.empty());
}

// The version rides in the query, so any static server serves the file as it stands; what
// the list's crc field holds beyond digits cannot change the address's meaning.
TEST(VersionedAddress, CarriesTheVersionInTheQueryOrNothing) {
    struct Case {
        std::string address;
        std::string version;
        bool versioned;
        std::string expected;
    };
    // The version is joined with ? or, where the address already has a query, with &. Its special
    // characters are percent-encoded, so "1&x=#2 /" becomes "1%26x%3D%232%20%2F" and can't start
    // another parameter or a fragment. An empty version still gives "?v=", and with the flag off
    // the address comes back unchanged.
    const Case cases[] = {
        {"http://h/u/a.dll.7z", "3131961357", true, "http://h/u/a.dll.7z?v=3131961357"},
        {"http://h/u/a.dll.7z", "3131961357", false, "http://h/u/a.dll.7z"},
        {"http://h/u/a.7z?token=1", "7", true, "http://h/u/a.7z?token=1&v=7"},
        {"http://h/u/a.7z", "1&x=#2 /", true, "http://h/u/a.7z?v=1%26x%3D%232%20%2F"},
        {"http://h/u/a.7z", "", true, "http://h/u/a.7z?v="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionedAddress(c.address, c.version, c.versioned), c.expected) << c.version;
    }
}

}  // namespace
}  // namespace vestrel
