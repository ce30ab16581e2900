// Profile files: reading in every encoding the clients produce, the value and name rules, the
// integer rule, bad input, and in-place writing that leaves the rest of the file alone.
#include "profile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// UTF-16LE bytes with the byte-order mark.
std::string Utf16File(std::u16string_view text) {
    // These two bytes are the mark U+FEFF with its low byte first. The loop writes each unit in
    // the same order, so U+20AC becomes AC 20. Surrogates are copied as plain units, which lets a
    // caller build broken text too.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Whether a file holds a NUL character: a zero byte, or a zero unit after a UTF-16 mark.
bool HoldsNul(std::string_view bytes) {
    // In UTF-16 a single zero byte proves nothing, as "A" is stored as 41 00. Marked files are
    // therefore judged by whole units.
    if (!bytes.starts_with("\xFF\xFE")) {
        return bytes.find('\0') != std::string_view::npos;
    }
    // Starts behind the mark and moves by two to stay aligned: 0A 00 00 01 has two zeros side by
    // side but is the units U+000A and U+0100. A last odd byte is not looked at.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        if (bytes[at] == '\0' && bytes[at + 1] == '\0') {
            return true;
        }
    }
    return false;
}

TEST(ProfileRead, EveryEncodingGivesUtf8Text) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The rows hold the same text in different bytes. FC and DF do not form valid UTF-8 here,
    // which marks the Windows-1252 row, where 80 is the euro sign. The letter e is written \x65
    // because a plain e after \x9F would be read as another hex digit.
    const Case cases[] = {
        {"UTF-8, CRLF", "[Main]\r\nName=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\n"},
        {"UTF-8, LF", "[Main]\nName=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF[Main]\r\nName=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"},
        {"Windows-1252", "[Main]\r\nName=Gr\xFC\xDF\x65 \x80\r\n"},
        {"UTF-16LE with mark", Utf16File(u"[Main]\r\nName=Gr\u00FC\u00DFe \u20AC\r\n")},
    };
    for (const auto& c : cases) {
        const ProfileFile profile = ProfileFile::FromBytes(c.bytes);
        // The section and key are asked for in another letter case than the file has, so each row
        // also relies on names folding case.
        EXPECT_EQ(profile.ReadString("main", "NAME", "-"), "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC")
            << c.name;
    }
}

TEST(ProfileRead, ValueRules) {
    struct Case {
        std::string line;
        std::string value;
    };
    // The line splits at its first "=", the blanks around the value go, and then one matching pair
    // of quotes is dropped. Blanks inside the quotes survive, as in " kept blanks ". A single
    // quote character is no pair and stays, and in "a"b" only the outer two go. A semicolon after
    // the value is part of it.
    const Case cases[] = {
        {"k=  v  ", "v"},
        {"k=\tv w\t", "v w"},
        {"  k  =  v", "v"},
        {"k=a=b", "a=b"},
        {"k=\"quoted\"", "quoted"},
        {"k='single'", "single"},
        {"k= \" kept blanks \" ", " kept blanks "},
        {"k=\"a\"b\"", "a\"b"},
        {"k=\"mismatch'", "\"mismatch'"},
        {"k=\"", "\""},
        {"k=\"\"", ""},
        {"k=", ""},
        {"k=   ", ""},
        {"k=x ; not a comment", "x ; not a comment"},
    };
    for (const auto& c : cases) {
        const ProfileFile profile = ProfileFile::FromBytes("[s]\r\n" + c.line + "\r\n");
        EXPECT_EQ(profile.ReadString("s", "k", "default"), c.value) << c.line;
    }
}

TEST(ProfileRead, NamesAndWhichMatchWins) {
    // The name Files appears twice, once with blanks inside the brackets, and fcount appears twice
    // within the first. F1 is set only in a comment and in the second section, so finding it would
    // mean the search had gone too far.
    const ProfileFile profile = ProfileFile::FromBytes(
        "orphan=before any section\r\n"
        "[ Files ]\r\n"
        "fcount=1\r\n"
        "FCOUNT=2\r\n"
        ";F1=commented out\r\n"
        "no equals sign here\r\n"
        "=no name\r\n"
        "[other]\r\n"
        "x=1\r\n"
        "[files]\r\n"
        "F1=only in the second section of that name\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"files", "fcount", "1"},     // first key wins, names fold case
        {"FILES", "FCount", "1"},     //
        {"files", "F1", "default"},   // only the first section of a name is searched
        {"files", ";F1", "default"},  // comment lines set nothing
        {"files", "no equals sign here", "default"},
        {"files", "", "default"},
        {"", "orphan", "default"},  // keys before any section belong to none
        {"Other", "X", "1"},
        {"missing", "x", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile.ReadString(c.section, c.key, "default"), c.value)
            << "[" << c.section << "] " << c.key;
    }
}

TEST(ProfileRead, PresentButEmptyIsNotMissing) {
    const ProfileFile profile = ProfileFile::FromBytes("[main]\nNewsUrl=\nQuoted=\"\"\n");
    // A key that is present with nothing after "=" answers with its empty value. The default is
    // for keys that are absent, as in the last check.
    EXPECT_EQ(profile.ReadString("main", "NewsUrl", "default"), "");
    EXPECT_EQ(profile.ReadString("main", "Quoted", "default"), "");
    EXPECT_EQ(profile.ReadString("main", "UpdatesUrl", "default"), "default");
}

TEST(ProfileRead, ValuesAreCutAt2047Characters) {
    struct Case {
        const char* name;
        std::string character;  // UTF-8
        std::size_t kept;       // characters kept out of 3000
    };
    const Case cases[] = {
        {"ASCII", "a", 2047},
        {"two-byte UTF-8", "\xC3\xA9", 2047},
        {"three-byte UTF-8", "\xE2\x82\xAC", 2047},
        // Outside the basic plane a character takes two UTF-16 units, as on Windows.
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", 1023},
    };
    // The limit counts UTF-16 units, not bytes: 2047 euro signs take 6141 bytes of UTF-8 and are
    // all kept. With two units per character, 1023 of them fill 2046 units. The one unit left
    // cannot hold half a character, so the cut falls before it.
    for (const auto& c : cases) {
        std::string value;
        for (int i = 0; i < 3000; ++i) {
            value += c.character;
        }
        const ProfileFile profile = ProfileFile::FromBytes("[s]\nk=" + value + "\n");
        std::string expected;
        for (std::size_t i = 0; i < c.kept; ++i) {
            expected += c.character;
        }
        EXPECT_EQ(profile.ReadString("s", "k", ""), expected) << c.name;
    }
    // The cut comes after the quotes are dropped.
    const std::string quoted = "\"" + std::string(2047, 'q') + "\"";
    // The raw value is 2049 characters long. Cutting it first would lose the last q and the
    // closing quote, and the opening quote would then have no partner and stay in the result.
    EXPECT_EQ(ProfileFile::FromBytes("[s]\nk=" + quoted).ReadString("s", "k", ""),
              std::string(2047, 'q'));
}

TEST(ProfileInteger, TheWholeTextMustBeANumber) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // One sign may come first, then an optional hex prefix (0x, $ or x), then at least one digit
    // and nothing else. Decimal text must fit a signed 32-bit number. Hex may use all 32 bits and
    // is taken as a bit pattern, so 0xFFFFFFFF gives -1 while 4294967295, the same amount in
    // decimal, is refused.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"00012", 12},
        {"+7", 7},
        {"-1", -1},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"x10", 16},
        {"X10", 16},
        {"-0x10", -16},
        {"-$A", -10},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967295", std::nullopt},
        {"0x100000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"12a", std::nullopt},
        {"abc", std::nullopt},
        {"0x1g", std::nullopt},
        {"0x-1", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"0b1", std::nullopt},
    };
    for (const auto& c : cases) {
        // A refusal is an empty optional and not 0, so that a stored "0" can be told from bad
        // text.
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ProfileInteger, ReadIntegerUsesTheCleanedValue) {
    const ProfileFile profile =
        ProfileFile::FromBytes("[s]\nblanks=  0x10  \nquoted=\"5\"\nletters=ten\nempty=\n");
    // The parser itself refuses blanks, as the " 1" row of the table above shows. This value
    // passes because ReadInteger gets it already trimmed. The default -9 is stored nowhere in the
    // file, so it can only come from the fallback.
    EXPECT_EQ(profile.ReadInteger("s", "blanks", -9), 16);
    EXPECT_EQ(profile.ReadInteger("s", "quoted", -9), 5);
    EXPECT_EQ(profile.ReadInteger("s", "letters", -9), -9);
    // An empty value is no number and gives the default here, although ReadString would return it
    // as present.
    EXPECT_EQ(profile.ReadInteger("s", "empty", -9), -9);
    EXPECT_EQ(profile.ReadInteger("s", "missing", -9), -9);
}

TEST(ProfileRead, EntriesWalkTheFirstSection) {
    const ProfileFile profile = ProfileFile::FromBytes("[a]\nx=1\ny=2\nx=3\n[A]\nz=4\n");
    const auto entries = profile.Entries("A");
    // Entries keeps repeated keys in file order: x, y, x. ReadString would stop at the first x.
    // The z of the second section is left out, and the ASSERT guards the indexing below.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "x");
    EXPECT_EQ(entries[2].value, "3");
    EXPECT_TRUE(profile.Entries("none").empty());
}

class ProfileFiles : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one starts with its own folder.
    test::TempDir dir;
};

TEST_F(ProfileFiles, BadInputReadsAsEmpty) {
    const fs::path folder = dir / "a folder.ini";
    fs::create_directory(folder);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row contains k=v in some form, so a reader that skipped over the damage would return
    // "v" and be noticed. The s suffix is needed where a literal holds zero bytes, since a plain
    // literal would end at the first one. The bytes 00 D8 are the unit D800, the first half of a
    // pair with no second half.
    const Case cases[] = {
        {"binary", "\x00\x01\x02\xFF[s]\r\nk=v\r\n"s},
        {"UTF-16 without its mark", "[\0s\0]\0\n\0k\0=\0v\0\n\0"s},
        {"UTF-16 with an unpaired surrogate", Utf16File(u"[s]\nk=v\n") + "\x00\xD8"s},
        {"UTF-16 of odd size", Utf16File(u"[s]\nk=v\n") + "x"},
        {"UTF-16 big-endian", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0v"s},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "bad.ini";
        test::WriteFile(file, c.bytes);
        EXPECT_EQ(ProfileFile::Load(file).ReadString("s", "k", "default"), "default") << c.name;
    }
    // A missing file and a folder in its place behave like an empty profile: Load does not throw,
    // and the caller gets the default.
    EXPECT_EQ(ProfileFile::Load(dir / "missing.ini").ReadString("s", "k", "default"), "default");
    EXPECT_EQ(ProfileFile::Load(folder).ReadString("s", "k", "default"), "default");

#ifndef _WIN32  // Windows has no FIFO in a folder
    // A FIFO in the file's place must not block the reader.
    const fs::path fifo = dir / "fifo.ini";
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ProfileFile::Load(fifo).ReadString("s", "k", "default"), "default");
#endif
}

TEST_F(ProfileFiles, HundredMegabyteLineMakesTheFileUnreadable) {
    const fs::path file = dir / "huge.ini";
    {
        // The inner block closes the stream, so the bytes are written out before Load opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        // k=v stands before the long line on purpose: if it still cannot be read, the whole file
        // was refused and not just the line that is too long.
        out << "[s]\r\nk=v\r\nlong=";
        const std::string chunk(1024 * 1024, 'x');
        for (int i = 0; i < 100; ++i) {
            out << chunk;
        }
        out << "\r\n";
    }
    EXPECT_EQ(ProfileFile::Load(file).ReadString("s", "k", "default"), "default");
    // Reading treats such a file as empty, but a write has to fail. Building the new content from
    // an empty reading would throw away what the file holds.
    EXPECT_THROW(WriteProfileString(file, "s", "k", "w"), IoError);

    // Long lines below that size are read, and their values cut.
    test::WriteFile(file, "[s]\r\n" + std::string(5'000'000, 'y') +
                              "\r\nk=v\r\nlong=" + std::string(5'000'000, 'x') + "\r\n");
    const ProfileFile profile = ProfileFile::Load(file);
    // The key comes after a line of five million characters, so that line was passed over without
    // losing the ones behind it.
    EXPECT_EQ(profile.ReadString("s", "k", "default"), "v");
    EXPECT_EQ(profile.ReadString("s", "long", "default"), std::string(2047, 'x'));
}

TEST_F(ProfileFiles, LoadReadsTheFile) {
    const fs::path file = dir / "updater.ini";
    // The backslash in the value is ordinary text and comes back unchanged.
    test::WriteFile(file, "[main]\r\nL2exe=system\\l2.exe\r\n");
    EXPECT_EQ(ProfileFile::Load(file).ReadString("MAIN", "l2EXE", ""), "system\\l2.exe");
}

// Files as Windows programs and old editors leave them: bare CR line ends, "]" inside section
// names, "[" lines that are no header, the DOS end-of-file mark, a tail of zeros after a crash.
// Each row is read, then written over (a value replaced, a key added) and read back: the
// writer must find what the reader finds and leave a file that reads the same.
TEST_F(ProfileFiles, FilesAsWindowsWritesThem) {
    struct Expect {
        const char* section;
        const char* key;
        const char* value;
    };
    struct Case {
        const char* name;
        std::string bytes;
        // The value "missing" in a row means the key must not be found: it is the default that
        // expectReads passes. In the "[t" row this shows that no section t was opened.
        std::vector<Expect> reads;  // the first one is rewritten, the section gains a key
    };
    // An even count, so behind UTF-16 text it makes 2048 whole zero units. The last row adds one
    // more zero byte: an odd size is accepted when it comes from the tail of zeros, whereas
    // BadInputReadsAsEmpty has an odd size caused by a letter refused.
    const std::string zeros(4096, '\0');
    const Case cases[] = {
        {"lone CR line ends", "[s]\rk=1\rj=2", {{"s", "k", "1"}, {"s", "j", "2"}}},
        {"mixed line ends",
         "[s]\r\nk=1\rj=2\nm=3\r\n",
         {{"s", "k", "1"}, {"s", "j", "2"}, {"s", "m", "3"}}},
        {"lone CR in UTF-16", Utf16File(u"[s]\rk=1\rj=2\r"), {{"s", "k", "1"}, {"s", "j", "2"}}},
        {"section name to the last ]",
         "[a]b]\r\nk=1\r\n[ c ] d ]\r\nk=2\r\n",
         {{"a]b", "k", "1"}, {"c ] d", "k", "2"}}},
        {"[ without ] is no header",
         "[s]\r\nk=1\r\n[t\r\nj=2\r\n",
         {{"s", "k", "1"}, {"s", "j", "2"}, {"t", "j", "missing"}}},
        {"[ without ] can be a key", "[s]\r\nk=1\r\n[t=3\r\n", {{"s", "k", "1"}, {"s", "[t", "3"}}},
        {"end-of-file mark after the last value", "[s]\r\nk=v\x1A", {{"s", "k", "v"}}},
        {"end-of-file mark with blanks and quotes",
         "[s]\r\nk=v \x1A\r\nq=\"w\"\x1A\r\nd=x\x1A\x1A\r\nm=a\x1A"
         "b\r\n",
         {{"s", "k", "v"},
          {"s", "q", "w"},
          {"s", "d", "x"},
          {"s", "m",
           "a\x1A"
           "b"}}},
        {"tail of zeros", "[s]\r\nk=v\r\nj=w\r\n" + zeros, {{"s", "k", "v"}, {"s", "j", "w"}}},
        {"tail of zeros inside a line",
         "[s]\r\nk=v\r\nj=ab" + zeros,
         {{"s", "k", "v"}, {"s", "j", "ab"}}},
        {"tail of zeros in Windows-1252",
         "[s]\r\nk=caf\xE9\r\n" + zeros,
         {{"s", "k", "caf\xC3\xA9"}}},
        {"tail of zeros in UTF-16",
         Utf16File(u"[s]\r\nk=\u20AC\r\n") + zeros,
         {{"s", "k", "\xE2\x82\xAC"}}},
        {"tail of zeros of odd length in UTF-16",
         Utf16File(u"[s]\r\nk=v\r\n") + zeros + '\0',
         {{"s", "k", "v"}}},
    };
    const auto expectReads = [](const fs::path& file, const std::vector<Expect>& reads,
                                const std::string& what) {
        // Loads from disk on each call, so the check after a write sees what the file really holds
        // and not a copy in memory.
        const ProfileFile profile = ProfileFile::Load(file);
        for (const auto& read : reads) {
            EXPECT_EQ(profile.ReadString(read.section, read.key, "missing"), read.value)
                << what << ": [" << read.section << "] " << read.key;
        }
    };
    const fs::path file = dir / "option.ini";
    const auto write = [&](const Expect& edit, const std::string& what) {
        // The error is turned into a failure that names the row, so the loop goes on with the rows
        // that follow.
        try {
            WriteProfileString(file, edit.section, edit.key, edit.value);
        } catch (const IoError& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    };
    for (const auto& c : cases) {
        test::WriteFile(file, c.bytes);
        expectReads(file, c.reads, c.name);

        // The expectations are copied and only the first is changed. The second check thus also
        // proves that the other keys kept their values.
        std::vector<Expect> after = c.reads;
        after.front().value = "changed";
        write(after.front(), c.name);
        expectReads(file, after, std::string(c.name) + ", value replaced");
        // The new key goes into the section just edited. In the rows with zeros it must land
        // before the tail, because text written behind the zeros would not be read back.
        after.push_back({after.front().section, "added", "new"});
        write(after.back(), c.name);
        expectReads(file, after, std::string(c.name) + ", key added");
        // Reading ignores a tail of zeros, so the checks above would pass with it still there.
        // Only the raw bytes show whether the write dropped it.
        EXPECT_FALSE(HoldsNul(test::ReadFile(file))) << c.name << ": the tail of zeros is kept";
    }
}

// ---- Writing -------------------------------------------------------------------------------

TEST_F(ProfileFiles, WritesChangeOnlyWhatTheyMust) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
        // Null means the value must come back as given. Two rows differ: Windows-1252 has no place
        // for the third character, which is stored as "?", and a trailing \x1A is written but
        // dropped on reading.
        const char* readBack = nullptr;  // when the file cannot hold the value as given
    };
    // New lines take the first line end found in the file, or CRLF if there is none:
    // "[A]\nx=1\r\n" gains lines ending in \n, while a bare "[A]" gains \r\n. A replaced value
    // covers everything after "=", so "  b = 2 ; c" becomes "  b =x". An added key goes behind the
    // last filled line of its section, ahead of the blank line that separates it from the next.
    const Case cases[] = {
        {"value replaced in place", "[Video]\r\nA=1\r\nB=2\r\n", "Video", "B", "3",
         "[Video]\r\nA=1\r\nB=3\r\n"},
        {"the text up to '=' stays", "[video]\r\n  b = 2 ; c\r\n", "VIDEO", "B", "x",
         "[video]\r\n  b =x\r\n"},
        {"empty value", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\nx=\r\n"},
        {"key added at the end of its section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"section added at the end", "[A]\r\nx=1\r\n", "B", "y", "2",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"no second blank line before a new section", "[A]\r\nx=1\r\n\r\n", "B", "y", "2",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"LF file stays LF", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"last line without line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"section header as last line", "[A]", "A", "x", "1", "[A]\r\nx=1\r\n"},
        {"empty file", "", "A", "x", "1", "[A]\r\nx=1\r\n"},
        {"first of two sections of a name", "[A]\r\nx=1\r\n[A]\r\ny=2\r\n", "A", "y", "3",
         "[A]\r\nx=1\r\ny=3\r\n[A]\r\ny=2\r\n"},
        {"same key in another section", "[A]\r\nx=1\r\n[B]\r\nx=2\r\n", "B", "x", "3",
         "[A]\r\nx=1\r\n[B]\r\nx=3\r\n"},
        {"comments and stray lines stay", "; top\r\nstray\r\n[A]\r\n;x=0\r\nx=1\r\n", "A", "x", "2",
         "; top\r\nstray\r\n[A]\r\n;x=0\r\nx=2\r\n"},
        {"mixed line ends: the first decides", "[A]\nx=1\r\n", "B", "y", "2",
         "[A]\nx=1\r\n\n[B]\ny=2\n"},
        {"UTF-8 file takes UTF-8", "[A]\r\nn=\xC3\xBC\r\n", "A", "m", "\xC3\xA9",
         "[A]\r\nn=\xC3\xBC\r\nm=\xC3\xA9\r\n"},
        {"UTF-8 mark kept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "x", "\xC3\xA9",
         "\xEF\xBB\xBF[A]\r\nx=\xC3\xA9\r\n"},
        {"Windows-1252 file stays Windows-1252", "[A]\r\nn=\xFC\r\n", "A", "m",
         "\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5", "[A]\r\nn=\xFC\r\nm=\xE9\x80?\r\n",
         "\xC3\xA9\xE2\x82\xAC?"},
        {"UTF-16 file stays UTF-16", Utf16File(u"[A]\r\nx=1\r\n"), "A", "y", "\xE2\x82\xAC",
         Utf16File(u"[A]\r\nx=1\r\ny=\u20AC\r\n")},
        {"UTF-16 value replaced", Utf16File(u"[A]\r\nx=1\r\ny=2\r\n"), "a", "X", "9",
         Utf16File(u"[A]\r\nx=9\r\ny=2\r\n")},
        {"lone CR file stays lone CR", "[A]\rx=1\r", "A", "y", "2", "[A]\rx=1\ry=2\r"},
        {"value before a lone CR replaced", "[A]\rx=1\ry=2", "A", "x", "3", "[A]\rx=3\ry=2"},
        {"new section after a lone CR", "[A]\rx=1", "B", "y", "2", "[A]\rx=1\r\r[B]\ry=2\r"},
        {"tail of zeros dropped", "[A]\r\nx=1\r\n\0\0\0"s, "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"section name holding ]", "", "a]b", "x", "1", "[a]b]\r\nx=1\r\n"},
        {"value ending in the end-of-file mark", "[A]\r\nx=1\r\n", "A", "x", "2\x1A",
         "[A]\r\nx=2\x1A\r\n", "2"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "option.ini";
        test::WriteFile(file, c.before);
        WriteProfileString(file, c.section, c.key, c.value);
        // The whole file is compared byte for byte, so a change to a comment, a mark or an
        // untouched line end fails as well.
        EXPECT_EQ(test::ReadFile(file), c.after) << c.name;
        // Reading uses the same spelling as the write, which may differ from the file's, such as
        // VIDEO for [video].
        EXPECT_EQ(ProfileFile::Load(file).ReadString(c.section, c.key, "missing"),
                  c.readBack != nullptr ? c.readBack : c.value)
            << c.name;
    }
}

TEST_F(ProfileFiles, CreatesAMissingFileButNoFolder) {
    const fs::path file = dir / "option.ini";
    // This call creates the file and the next one extends it. With no line end to copy, both use
    // CRLF, and a blank line is put between the sections.
    WriteProfileString(file, "Video", "ColorBits", "16");
    WriteProfileString(file, "Game", "PartyLooting", "0");
    EXPECT_EQ(test::ReadFile(file), "[Video]\r\nColorBits=16\r\n\r\n[Game]\r\nPartyLooting=0\r\n");

#ifndef _WIN32
    // A new file gets the permissions any program would give it (Windows keeps none).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 the expected mode is 0644.
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666 & ~mask));
#endif
}

// Several keys in one replacement: the same bytes as one write after the other, and one edit
// that may not be written refuses them all.
TEST_F(ProfileFiles, SeveralKeysGoInOneWrite) {
    const std::string before = "[Video]\r\nColorBits=32\r\n; keep me\r\n";
    // The last edit names the key added by the second one, in other letter case. Edits must
    // therefore see the result of those before them: RefreshRate ends as 85 in a single line,
    // spelled as it was first added.
    const std::vector<ProfileEdit> edits = {
        {"Video", "ColorBits", "16"},
        {"Video", "RefreshRate", "75"},
        {"Game", "PartyLooting", "2"},
        {"video", "refreshrate", "85"},
    };
    const fs::path one = dir / "one.ini";
    const fs::path each = dir / "each.ini";
    test::WriteFile(one, before);
    test::WriteFile(each, before);
    WriteProfileStrings(one, edits);
    // The second file takes the same edits one call at a time and serves as the yardstick for the
    // single write.
    for (const auto& edit : edits) {
        WriteProfileString(each, edit.section, edit.key, edit.value);
    }
    EXPECT_EQ(test::ReadFile(one), test::ReadFile(each));
    EXPECT_EQ(test::ReadFile(one),
              "[Video]\r\nColorBits=16\r\n; keep me\r\nRefreshRate=85\r\n\r\n[Game]\r\n"
              "PartyLooting=2\r\n");

    // The first edit is valid on its own and would set ColorBits to 8. It is listed before the bad
    // one so that a half-applied list would show.
    const std::vector<ProfileEdit> withBadOne = {{"Video", "ColorBits", "8"},
                                                 {"Video", "Bad", "line\nbreak"}};
    EXPECT_THROW(WriteProfileStrings(one, withBadOne), IoError);
    // The other file was not touched since the last comparison, so equal bytes mean that nothing
    // of the refused list arrived.
    EXPECT_EQ(test::ReadFile(one), test::ReadFile(each));
}

TEST_F(ProfileFiles, KeepsPermissionsAndLeavesNoTemporaryFiles) {
    const fs::path file = dir / "option.ini";
    test::WriteFile(file, "[A]\r\nx=1\r\n");
#ifndef _WIN32
    // This mode differs from the 0644 that a new file gets under the common mask 022, so it can be
    // told whether the old permissions were carried over.
    fs::permissions(file, static_cast<fs::perms>(0640));
#endif
    WriteProfileString(file, "A", "x", "2");
#ifndef _WIN32
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0640));
#endif
    // Lists what is in the folder after the write. A temporary file left behind would appear as a
    // second name.
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<fs::path>{"option.ini"});
}

TEST_F(ProfileFiles, WritesThroughASymbolicLink) {
    const fs::path real = dir / "real.ini";
    const fs::path link = dir / "link.ini";
    test::WriteFile(real, "[A]\r\nx=1\r\n");
    std::error_code error;
    fs::create_symlink(real, link, error);
    // Making a link can need rights that the user lacks, and then there is nothing to test.
    if (error) {
        GTEST_SKIP() << "this system makes no symbolic links: " << error.message();
    }
    WriteProfileString(link, "A", "x", "2");
    // Both checks are needed: replacing the link by a plain file would read back correctly through
    // link.ini and still leave real.ini at x=1.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::ReadFile(real), "[A]\r\nx=2\r\n");
}

TEST_F(ProfileFiles, RefusedWritesChangeNothing) {
    const std::string content = "[A]\r\nx=1\r\n";
    struct Case {
        const char* name;
        fs::path file;
        // Runs right before its own row's write and not while the table is built, because two rows
        // share the folder "locked" and need it in different states.
        std::function<void()> prepare;
        const char* value;
    };
    const fs::path locked = dir / "locked";
    // The first rows stop the write through the file system, the later ones through content that
    // may not be edited or a value that may not be stored. "2\r\n[B]" would end the line early and
    // open a section of its own.
    const Case cases[] = {
        {"missing folder", dir / "system" / "option.ini", [] {}, "2"},
        {"read-only file", dir / "readonly.ini",
         [&] {
             test::WriteFile(dir / "readonly.ini", content);
             fs::permissions(dir / "readonly.ini", static_cast<fs::perms>(0444));
         },
         "2"},
#ifndef _WIN32  // a read-only folder on Windows still takes new files
        {"new file in a read-only folder", locked / "new.ini",
         [&] {
             // The folder is made while still writable and then closed, so creating new.ini in it
             // has to fail.
             fs::create_directory(locked);
             fs::permissions(locked, static_cast<fs::perms>(0555));
         },
         "2"},
        {"existing file in a read-only folder", locked / "old.ini",
         [&] {
             // The row before left the folder read-only. It is opened just long enough to place
             // old.ini and then closed again.
             fs::permissions(locked, static_cast<fs::perms>(0755));
             test::WriteFile(locked / "old.ini", content);
             fs::permissions(locked, static_cast<fs::perms>(0555));
         },
         "2"},
#endif
        {"a folder in the file's place", dir / "folder.ini",
         [&] { fs::create_directory(dir / "folder.ini"); }, "2"},
        {"a file where the folder should be", dir / "plain" / "option.ini",
         [&] { test::WriteFile(dir / "plain", content); }, "2"},
        {"a file that is no text", dir / "binary.ini",
         [&] { test::WriteFile(dir / "binary.ini", "[A]\r\nx=1\r\n\0\x01\x02"s); }, "2"},
        {"UTF-16 of odd size", dir / "odd.ini",
         [&] { test::WriteFile(dir / "odd.ini", Utf16File(u"[A]\r\nx=1\r\n") + "x"); }, "2"},
        {"a value with a line break", dir / "inject.ini",
         [&] { test::WriteFile(dir / "inject.ini", content); }, "2\r\n[B]"},
    };
    for (const auto& c : cases) {
        c.prepare();
        // Taken after prepare, so it describes the state the write itself meets.
        const bool existed = fs::exists(c.file);
        // A folder in the file's place exists but has no bytes to compare. For it, only its
        // continued existence is checked.
        const std::string before =
            existed && fs::is_regular_file(c.file) ? test::ReadFile(c.file) : std::string();
        try {
            WriteProfileString(c.file, "A", "x", c.value);
            // Getting here means that the write was accepted. ADD_FAILURE lets the remaining
            // checks and rows still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const IoError& e) {
            // The text is the same for all causes and names the file as the caller gave it.
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.file.string()) << c.name;
        }
        EXPECT_EQ(fs::exists(c.file), existed) << c.name;
        if (existed && fs::is_regular_file(c.file)) {
            EXPECT_EQ(test::ReadFile(c.file), before) << c.name;
        }
    }
    // The first row's folder must not have been created on the way to its error.
    EXPECT_FALSE(fs::exists(dir / "system"));
    // Looks through the subfolders too, for files whose names begin with .vestrel- that a failed
    // write might leave.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vestrel-")) << entry.path();
    }
}

// A name the reader would not find again is refused before anything is written: otherwise
// every write of it would add one more copy (found by the profile_write fuzz target).
TEST_F(ProfileFiles, NamesThatCouldNotBeReadBackAreRefused) {
    const std::string cp1252 = "[A]\r\nname=caf\xE9\r\n";
    struct Case {
        const char* name;
        std::string before;  // empty: no file
        std::string section;
        std::string key;
    };
    // The reader trims the blanks around names, so " Video" would be stored and then read as
    // "Video", never matching the name asked for. A character outside Windows-1252 would become
    // "?" and be lost in the same way. For a value that loss is accepted, but for a name it would
    // make the entry impossible to find.
    const Case cases[] = {
        {"blank before the section", "", " Video", "x"},
        {"tab after the section", "", "Video\t", "x"},
        {"blank before the key", "", "Video", " x"},
        {"vertical tab after the key", "", "Video", "x\v"},
        {"comment behind a blank", "", "Video", " ;x"},
        {"key the code page cannot hold", cp1252, "A", "snow\xE2\x98\x83"},
        {"section the code page cannot hold", cp1252, "\xE2\x98\x83", "x"},
        {"key that is not UTF-8", "[A]\r\nx=1\r\n", "A", "\xFF"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "option.ini";
        if (!c.before.empty()) {
            test::WriteFile(file, c.before);
        }
        EXPECT_THROW(WriteProfileString(file, c.section, c.key, "1"), IoError) << c.name;
        // Where there was no file before, the refused write must not have created one.
        EXPECT_EQ(fs::exists(file), !c.before.empty()) << c.name;
        if (!c.before.empty()) {
            EXPECT_EQ(test::ReadFile(file), c.before) << c.name;
        }
        // Clears the way for the next row. Where no file was made, remove just returns false.
        fs::remove(file);
    }
    // An empty folder shows that no temporary file stayed behind either.
    EXPECT_TRUE(fs::is_empty(dir.Path()));

    // What the code page holds is written in it and found again.
    const fs::path file = dir / "option.ini";
    // The byte E9 in this content is not valid UTF-8, which is what makes the file count as
    // Windows-1252 for the writes below.
    test::WriteFile(file, cp1252);
    WriteProfileString(file, "A", "caf\xC3\xA9", "2");
    // The second write must recognise the key stored by the first, although it is given as C3 A9
    // and stands in the file as E9.
    WriteProfileString(file, "A", "caf\xC3\xA9", "3");
    // One added line, with the later value: a key that was not recognised would leave both
    // caf\xE9=2 and caf\xE9=3.
    EXPECT_EQ(test::ReadFile(file), cp1252 + "caf\xE9=3\r\n");
    EXPECT_EQ(ProfileFile::Load(file).ReadString("A", "caf\xC3\xA9", ""), "3");
}

}  // namespace
}  // namespace vestrel
