// Unpacking real 7z archives made by 7zz: what gets written, what is refused, and that a failed
// extraction leaves every game file whole.
#include "extract_archive.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "seven_zip.h"
#include "temp_dir.h"
#include "update_list.h"
#include "utf16.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using test::FlipBytes;
using test::MakeArchive;
using test::OffsetOf;
using test::RandomBytes;
using test::ReadFile;
using test::RunSevenZip;
using test::TempDir;
using test::WriteFile;

std::string Text(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " of a compressible game configuration file\r\n";
    }
    return text;
}

// Every name in the folder tree, relative to it, folders with a trailing "/".
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // UTF-8 with "/" (a narrow path string would be in the ANSI code page on Windows).
        std::string name = ReplaceAll(Utf8FromPath(fs::relative(item.path(), folder)), "\\", "/");
        names.insert(item.is_directory() && !item.is_symlink() ? name + "/" : name);
    }
    return names;
}

// Compares a file with the expected bytes without printing megabytes of binary on a mismatch.
::testing::AssertionResult HoldsBytes(const fs::path& file, const std::string& expected) {
    std::string actual = ReadFile(file);
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    return ::testing::AssertionFailure()
           << file << " holds " << actual.size() << " bytes, " << expected.size()
           << " expected; first difference at " << at;
}

#ifndef _WIN32
mode_t Permissions(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}
#endif

// Windows keeps no permission bits: a file is read-only or not.
constexpr const char* kNoModes = "Windows files have no POSIX permissions";

// A symbolic link at link to target; false where the system makes none (Wine 8 does not).
bool MakeLink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
}

std::string ErrorOf(const fs::path& archive, const fs::path& destination,
                    ArchiveAfterOpening after = ArchiveAfterOpening::Keep) {
    try {
        ExtractArchive(archive, destination, after);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// src/ holds what goes into archives, dest/ is where they are unpacked, and the archives
// themselves lie in the test's root folder, outside both.
class ArchiveTest : public ::testing::Test {
protected:
    fs::path Src() const { return m_dir / "src"; }
    fs::path Dest() const { return m_dir / "dest"; }
    fs::path Root() const { return m_dir.Path(); }

    void SetUp() override { fs::create_directories(Dest()); }

    TempDir m_dir;
};

// One set of files through every method the launcher has to read.
struct MethodCase {
    const char* name;
    std::vector<std::string> switches;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveMethodTest : public ArchiveTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(ArchiveMethodTest, WritesEveryItemWithItsBytesTimeAndPermissions) {
#ifdef _WIN32
    if (std::string_view(GetParam().name) == "BZip2") {
        GTEST_SKIP() << "the Windows build's libarchive has liblzma and zlib only, no bzip2";
    }
#endif
    const std::vector<std::pair<std::string, std::string>> files{
        {"config.ini", Text(2000)},
        {"random.bin", RandomBytes(300'000, 1)},
        // Larger than the extraction's write buffer, so it goes out in several writes.
        {"large.dat", Text(20'000) + RandomBytes(1'500'000, 2)},
        {"empty.txt", ""},
        {"\xC3\xA9t\xC3\xA9.txt", "accented name"},
        {"sub/inner.dll", RandomBytes(70'000, 3)},
    };
    std::vector<std::string> items;
    for (const auto& [name, bytes] : files) {
        WriteFile(Src() / PathFromUtf8(name), bytes);
        fs::last_write_time(Src() / PathFromUtf8(name),
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        items.push_back(name);
    }
    fs::permissions(Src() / "random.bin", fs::perms(0755));
    MakeArchive(Src(), Root() / "a.7z", items, GetParam().switches);
    fs::create_directories(Dest() / "sub");

    ExtractArchive(Root() / "a.7z", Dest());

    std::set<std::string> expected{"sub/"};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        expected.insert(name);
        EXPECT_TRUE(HoldsBytes(Dest() / PathFromUtf8(name), bytes));
        // 7z keeps times to 100 ns (the source's as the disk holds it: the C++ library may set
        // whole seconds only, as mingw's does).
        auto drift = fs::last_write_time(Dest() / PathFromUtf8(name)) -
                     fs::last_write_time(Src() / PathFromUtf8(name));
        EXPECT_LT(std::chrono::abs(drift), std::chrono::microseconds(1));
#ifndef _WIN32
        EXPECT_EQ(Permissions(Dest() / name), name == "random.bin" ? 0755u : 0644u);
#endif
    }
    EXPECT_EQ(Listing(Dest()), expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, ArchiveMethodTest,
                         ::testing::Values(MethodCase{"Lzma2Fast", {"-mx=1"}},
                                           MethodCase{"Lzma2NotSolid", {"-mx=1", "-ms=off"}},
                                           MethodCase{"Lzma", {"-m0=LZMA", "-mx=1"}},
                                           MethodCase{"Bcj2", {"-mf=BCJ2", "-mx=1"}},
                                           MethodCase{"BcjLzma2", {"-mf=BCJ", "-mx=1"}},
                                           MethodCase{"Delta", {"-mf=Delta:4", "-mx=1"}},
                                           MethodCase{"BZip2", {"-m0=BZip2", "-mx=1"}},
                                           MethodCase{"Deflate", {"-m0=Deflate", "-mx=1"}},
                                           MethodCase{"Copy", {"-m0=Copy"}}),
                         [](const auto& info) { return info.param.name; });

// Items whose stored name would put them outside the destination folder. 7zz stores any name
// given to its rename command, so each case is an ordinary archive renamed.
struct EscapeCase {
    const char* name;
    std::string stored;  // "@" stands for the test's root folder
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveEscapeTest : public ArchiveTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ArchiveEscapeTest, IsRefusedAndWritesNothing) {
    std::string stored = GetParam().stored;
    if (size_t at = stored.find('@'); at != std::string::npos) {
        stored.replace(at, 1, Root().string());
    }
    WriteFile(Src() / "evil.txt", "payload");
    MakeArchive(Src(), Root() / "a.7z", {"evil.txt"});
    RunSevenZip(Root(), {"rn", "a.7z", "evil.txt", stored});
    fs::create_directories(Dest() / "sub");
    const std::set<std::string> before = Listing(Root());

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    EXPECT_NE(error.find("outside the destination folder"), std::string::npos) << error;
#ifdef _WIN32
    stored = ReplaceAll(stored, "\\", "/");  // libarchive gives "\\" as "/" there
#endif
    EXPECT_NE(error.find("\"" + stored + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("a.7z"), std::string::npos) << error;
    EXPECT_EQ(Listing(Root()), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, ArchiveEscapeTest,
                         ::testing::Values(EscapeCase{"ParentFolder", "../evil.txt"},
                                           EscapeCase{"DeepParent", "sub/../../evil.txt"},
                                           EscapeCase{"BackslashParent", "sub\\..\\..\\evil.txt"},
                                           EscapeCase{"Absolute", "@/evil.txt"},
                                           EscapeCase{"BackslashLed", "\\evil.txt"},
                                           EscapeCase{"DriveAbsolute", "C:\\evil.txt"},
                                           EscapeCase{"DriveRelative", "C:evil.txt"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, DotDotThatStaysInsideIsWrittenWhereItLeads) {
    WriteFile(Src() / "f.txt", "inside");
    MakeArchive(Src(), Root() / "a.7z", {"f.txt"});
    RunSevenZip(Root(), {"rn", "a.7z", "f.txt", "sub\\..\\./f.txt"});

    ExtractArchive(Root() / "a.7z", Dest());

    EXPECT_EQ(Listing(Dest()), std::set<std::string>{"f.txt"});
    EXPECT_EQ(ReadFile(Dest() / "f.txt"), "inside");
}

TEST_F(ArchiveTest, SymbolicLinkItemIsRefused) {
    fs::create_directories(Src());
    if (!MakeLink(Root() / "outside.txt", Src() / "link")) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    MakeArchive(Src(), Root() / "a.7z", {"link"}, {"-snl", "-mx=1"});
    const std::set<std::string> before = Listing(Root());

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    EXPECT_NE(error.find("link \"link\""), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dest() / "link")));
    EXPECT_FALSE(fs::exists(Root() / "outside.txt"));
    EXPECT_EQ(Listing(Root()), before);
}

// An archive of folders: 7zz stores each folder as an item ahead of the files in it.
struct FolderCase {
    const char* name;
    std::vector<std::string> existing;  // folders made under dest before the extraction
    const char* missing;                // the folder the error names; nullptr: success
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveFolderTest : public ArchiveTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ArchiveFolderTest, FolderItemsNeedTheirFolderAndCreateNone) {
    WriteFile(Src() / "d/sub/f.txt", "in a folder");
    fs::create_directories(Src() / "d/empty");
    MakeArchive(Src(), Root() / "a.7z", {"d"});
    for (const std::string& folder : GetParam().existing) {
        fs::create_directories(Dest() / folder);
    }

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    if (GetParam().missing == nullptr) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(ReadFile(Dest() / "d/sub/f.txt"), "in a folder");
    } else {
        EXPECT_NE(error.find(Utf8FromPath((Dest() / GetParam().missing).make_preferred()) +
                             " does not exist"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(fs::exists(Dest() / GetParam().missing));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ArchiveFolderTest,
                         ::testing::Values(FolderCase{"AllPresent", {"d/sub", "d/empty"}, nullptr},
                                           FolderCase{"TopMissing", {}, "d"},
                                           FolderCase{"InnerMissing", {"d/empty"}, "d/sub"},
                                           FolderCase{"EmptyFolderMissing", {"d/sub"}, "d/empty"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, FileInMissingSubfolderFailsWithoutCreatingIt) {
    WriteFile(Src() / "sub/f.txt", "x");
    MakeArchive(Src(), Root() / "a.7z", {"sub/f.txt"});

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    EXPECT_NE(error.find("\"sub/f.txt\""), std::string::npos) << error;
    EXPECT_NE(error.find((Dest() / "sub").string() + " does not exist"), std::string::npos)
        << error;
    EXPECT_TRUE(Listing(Dest()).empty());
}

TEST_F(ArchiveTest, MissingDestinationFails) {
    WriteFile(Src() / "f.txt", "x");
    MakeArchive(Src(), Root() / "a.7z", {"f.txt"});

    std::string error = ErrorOf(Root() / "a.7z", Root() / "nowhere");

    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Root() / "nowhere"));
}

// Archives the library cannot deliver whole. The destination holds an older target.bin and
// must hold exactly that afterwards: no new file, no truncated one, no temporary left over.
struct DamageCase {
    const char* name;
    std::vector<std::string> switches;
    // Spoils the archive after it was made: flips bytes, cuts it or replaces it.
    void (*spoil)(const fs::path& archive);
    const char* message;  // part of the expected error text
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr size_t kTargetSize = 400'000;

void Intact(const fs::path&) {}

void FlipInsideStoredData(const fs::path& archive) {
    // The item's bytes stand as they are in a Copy archive; libarchive reads them all and only
    // then finds the CRC wrong.
    FlipBytes(archive, OffsetOf(archive, RandomBytes(64, 7)) + kTargetSize / 2);
}

void FlipInsidePackedData(const fs::path& archive) {
    FlipBytes(archive, fs::file_size(archive) / 3, 4);
}

void CutInHalf(const fs::path& archive) {
    fs::resize_file(archive, fs::file_size(archive) / 2);
}

void ReplaceWithHtml(const fs::path& archive) {
    WriteFile(archive, "<html><head><title>404 Not Found</title></head><body>Not Found</body>");
}

void ReplaceWithNothing(const fs::path& archive) {
    WriteFile(archive, "");
}

void Remove(const fs::path& archive) {
    fs::remove(archive);
}

class ArchiveDamageTest : public ArchiveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ArchiveDamageTest, FailsAndLeavesTheOldFile) {
    // Random bytes, which no method shrinks, so the spoilers' offsets land inside the item's
    // data; then text, at whose end PPMd with the x86 filter trips.
    WriteFile(Src() / "target.bin", RandomBytes(kTargetSize, 7) + Text(5000));
    MakeArchive(Src(), Root() / "a.7z", {"target.bin"}, GetParam().switches);
    GetParam().spoil(Root() / "a.7z");
    WriteFile(Dest() / "target.bin", "old contents");
    const bool present = fs::exists(Root() / "a.7z");
    const std::string archive = present ? ReadFile(Root() / "a.7z") : "";

    // A download removed once opened is put back, as it was, when the extraction fails.
    std::string error = ErrorOf(Root() / "a.7z", Dest(), ArchiveAfterOpening::Remove);

    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_NE(error.find("a.7z"), std::string::npos) << error;
    EXPECT_EQ(Listing(Dest()), std::set<std::string>{"target.bin"});
    EXPECT_TRUE(HoldsBytes(Dest() / "target.bin", "old contents"));
    EXPECT_EQ(fs::exists(Root() / "a.7z"), present);
    if (present) {
        EXPECT_TRUE(HoldsBytes(Root() / "a.7z", archive));
    }
    std::set<std::string> beside;
    for (const auto& item : fs::directory_iterator(Root())) {
        beside.insert(item.path().filename().string());
    }
    const std::set<std::string> expected = present ? std::set<std::string>{"a.7z", "dest", "src"}
                                                   : std::set<std::string>{"dest", "src"};
    EXPECT_EQ(beside, expected);
}

TEST_F(ArchiveTest, ADownloadRemovedOnceOpenedIsGoneAfterASuccess) {
    WriteFile(Src() / "f.txt", "new");
    MakeArchive(Src(), Root() / "a.7z", {"f.txt"});
    WriteFile(Dest() / "f.txt", "old");

    EXPECT_EQ(ErrorOf(Root() / "a.7z", Dest(), ArchiveAfterOpening::Remove), "");
    EXPECT_EQ(ReadFile(Dest() / "f.txt"), "new");
    EXPECT_FALSE(fs::exists(Root() / "a.7z"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveDamageTest,
    ::testing::Values(
        DamageCase{"StoredCrcMismatch", {"-m0=Copy"}, FlipInsideStoredData, "bad CRC"},
        DamageCase{
            "LzmaDataDamaged", {"-m0=LZMA", "-mx=1"}, FlipInsidePackedData, "\"target.bin\""},
        DamageCase{"Truncated", {"-mx=1"}, CutInHalf, "Cannot read archive"},
        DamageCase{"HtmlPage", {"-mx=1"}, ReplaceWithHtml, "Cannot open archive"},
        DamageCase{"EmptyFile", {"-mx=1"}, ReplaceWithNothing, "Cannot open archive"},
        DamageCase{"MissingFile", {"-mx=1"}, Remove, "Cannot open archive"},
        DamageCase{"Deflate64", {"-m0=Deflate64"}, Intact, "Deflate64"},
        DamageCase{"Arm64Filter", {"-mf=ARM64", "-mx=1"}, Intact, "ARM64"},
        DamageCase{"PpmdWithBcj", {"-m0=PPMd", "-mf=BCJ", "-mx=1"}, Intact, "\"target.bin\""},
        DamageCase{"Encrypted", {"-psecret", "-mx=1"}, Intact, "encrypted"},
        DamageCase{"EncryptedNames", {"-psecret", "-mhe=on", "-mx=1"}, Intact, "encrypted"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, FailingItemLeavesItsOldFileAndEarlierItemsReplaced) {
    WriteFile(Src() / "a.bin", RandomBytes(50'000, 11));
    WriteFile(Src() / "b.bin", RandomBytes(50'000, 12));
    WriteFile(Src() / "c.bin", RandomBytes(50'000, 13));
    MakeArchive(Src(), Root() / "a.7z", {"a.bin", "b.bin", "c.bin"}, {"-m0=Copy"});
    FlipBytes(Root() / "a.7z", OffsetOf(Root() / "a.7z", RandomBytes(64, 12)) + 1000);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        WriteFile(Dest() / name, "old");
    }

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    EXPECT_NE(error.find("\"b.bin\""), std::string::npos) << error;
    EXPECT_TRUE(HoldsBytes(Dest() / "a.bin", RandomBytes(50'000, 11)));
    EXPECT_EQ(ReadFile(Dest() / "b.bin"), "old");
    EXPECT_EQ(ReadFile(Dest() / "c.bin"), "old");
    EXPECT_EQ(Listing(Dest()), (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
}

// A target that cannot be replaced, at different places in the archive. The files are written
// on a second thread while the archive is decoded, so the failure has to find its way back and
// stop the extraction at that item whether it meets the first or a later one, and however much
// of the item's data is already decoded.
struct BlockedCase {
    const char* name;
    const char* blocked;  // the item whose target is read-only
};

void PrintTo(const BlockedCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveBlockedTest : public ArchiveTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(ArchiveBlockedTest, StopsAtTheItemThatCannotBeWritten) {
    // 7zz orders items by extension, then name: 1.big, 2.big, 3.small, 4.small.
    const std::vector<std::pair<std::string, std::string>> files{
        {"1.big", RandomBytes(3'000'000, 21)},
        {"2.big", RandomBytes(3'000'000, 22)},
        {"3.small", "three"},
        {"4.small", "four"},
    };
    std::vector<std::string> items;
    for (const auto& [name, bytes] : files) {
        WriteFile(Src() / name, bytes);
        WriteFile(Dest() / name, "old");
        items.push_back(name);
    }
    MakeArchive(Src(), Root() / "a.7z", items, {"-mx=1", "-m0=LZMA2"});
    fs::permissions(Dest() / GetParam().blocked, fs::perms(0444));

    std::string error = ErrorOf(Root() / "a.7z", Dest());

    EXPECT_NE(error.find((Dest() / GetParam().blocked).string() + ": the file is read-only"),
              std::string::npos)
        << error;
    bool before = true;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        before = before && name != GetParam().blocked;
        EXPECT_TRUE(HoldsBytes(Dest() / name, before ? bytes : "old"));
    }
    EXPECT_EQ(Listing(Dest()), (std::set<std::string>{"1.big", "2.big", "3.small", "4.small"}));
}

INSTANTIATE_TEST_SUITE_P(Items, ArchiveBlockedTest,
                         ::testing::Values(BlockedCase{"FirstLarge", "1.big"},
                                           BlockedCase{"SecondLarge", "2.big"},
                                           BlockedCase{"Small", "3.small"},
                                           BlockedCase{"Last", "4.small"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, ManyEmptyAndSmallFiles) {
    std::vector<std::string> items;
    for (int i = 0; i < 300; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        WriteFile(Src() / name, i % 3 == 0 ? "" : std::string(static_cast<size_t>(i), 'x'));
        items.push_back(name);
    }
    MakeArchive(Src(), Root() / "a.7z", items);

    ExtractArchive(Root() / "a.7z", Dest());

    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ReadFile(Dest() / ("f" + std::to_string(i) + ".txt")),
                  i % 3 == 0 ? "" : std::string(static_cast<size_t>(i), 'x'));
    }
    EXPECT_EQ(Listing(Dest()).size(), 300u);
}

TEST_F(ArchiveTest, ReplacedFileKeepsItsPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << kNoModes;
#else
    WriteFile(Src() / "private.cfg", "new");
    WriteFile(Src() / "tool", "#!/bin/sh\n");
    fs::permissions(Src() / "tool", fs::perms(0755));
    MakeArchive(Src(), Root() / "a.7z", {"private.cfg", "tool"});
    WriteFile(Dest() / "private.cfg", "old and longer than the new one");
    fs::permissions(Dest() / "private.cfg", fs::perms(0600));
    WriteFile(Dest() / "tool", "old");
    fs::permissions(Dest() / "tool", fs::perms(0640));

    ExtractArchive(Root() / "a.7z", Dest());

    EXPECT_EQ(ReadFile(Dest() / "private.cfg"), "new");
    EXPECT_EQ(Permissions(Dest() / "private.cfg"), 0600u);
    // Marked executable in the archive: execute permission for whoever may read it.
    EXPECT_EQ(Permissions(Dest() / "tool"), 0750u);
#endif
}

TEST_F(ArchiveTest, TargetThatCannotBeReplacedFailsAndStays) {
    WriteFile(Src() / "locked.dat", "new");
    WriteFile(Src() / "folder", "new");
    MakeArchive(Src(), Root() / "locked.7z", {"locked.dat"});
    MakeArchive(Src(), Root() / "folder.7z", {"folder"});
    WriteFile(Dest() / "locked.dat", "old");
    fs::permissions(Dest() / "locked.dat", fs::perms(0444));
    fs::create_directories(Dest() / "folder/inside");

    EXPECT_NE(ErrorOf(Root() / "locked.7z", Dest()).find("read-only"), std::string::npos);
    EXPECT_THROW(ExtractArchive(Root() / "locked.7z", Dest()), IoError);
    EXPECT_NE(ErrorOf(Root() / "folder.7z", Dest()).find((Dest() / "folder").string()),
              std::string::npos);

    EXPECT_EQ(ReadFile(Dest() / "locked.dat"), "old");
    EXPECT_EQ(Listing(Dest()), (std::set<std::string>{"locked.dat", "folder/", "folder/inside/"}));
}

#ifndef _WIN32
// New files get what the player's umask leaves of 0666 (plus execute where the archive marks the
// item executable and the file may be read), as any program's new files do.
class ArchiveUmaskTest : public ArchiveTest, public ::testing::WithParamInterface<mode_t> {
protected:
    void TearDown() override { ::umask(m_saved); }
    mode_t m_saved = ::umask(022);
};

TEST_P(ArchiveUmaskTest, NewFilesHonourTheUmask) {
    WriteFile(Src() / "plain.dat", "plain");
    WriteFile(Src() / "tool", "#!/bin/sh\n");
    fs::permissions(Src() / "tool", fs::perms(0755));
    MakeArchive(Src(), Root() / "a.7z", {"plain.dat", "tool"});
    const mode_t mask = GetParam();
    ::umask(mask);

    ExtractArchive(Root() / "a.7z", Dest());

    const mode_t plain = 0666 & ~mask;
    EXPECT_EQ(Permissions(Dest() / "plain.dat"), plain);
    EXPECT_EQ(Permissions(Dest() / "tool"), plain | ((plain & 0444) >> 2));
}

INSTANTIATE_TEST_SUITE_P(Masks, ArchiveUmaskTest, ::testing::Values(022, 077, 002, 027, 0),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Umask%03o",
                                           static_cast<unsigned>(info.param));
                             return std::string(name);
                         });
#endif  // Windows has no umask: kNoModes

// A link inside the game folder that leads out never carries a write out of it, whatever the
// letter case of the item's path.
struct LinkCase {
    const char* name;
    const char* item;         // the item's stored path
    const char* destination;  // below dest/, where the archive is unpacked
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveLinkTest : public ArchiveTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ArchiveLinkTest, WritesNothingBeyondALinkThatLeadsOut) {
    const LinkCase& c = GetParam();
    fs::create_directories(Root() / "outside");
    if (!MakeLink(Root() / "outside", Dest() / "out") || !MakeLink("../outside", Dest() / "up")) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    fs::create_directories(Src() / fs::path(c.item).parent_path());
    WriteFile(Src() / c.item, "new");
    MakeArchive(Src(), Root() / "a.7z", {c.item});

    EXPECT_THROW(
        ExtractArchive(Root() / "a.7z", Dest() / c.destination, ArchiveAfterOpening::Keep, Dest()),
        Error);
    EXPECT_TRUE(fs::is_empty(Root() / "outside"));
}

INSTANTIATE_TEST_SUITE_P(Links, ArchiveLinkTest,
                         ::testing::Values(LinkCase{"ItemThroughAbsoluteLink", "out/a.txt", ""},
                                           LinkCase{"ItemThroughLinkInOtherCase", "OUT/a.txt", ""},
                                           LinkCase{"ItemThroughRelativeLink", "up/a.txt", ""},
                                           LinkCase{"DestinationIsALink", "a.txt", "out"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An item that would leave its disk nearly full is refused before a byte of it is written (the
// message says why; a disk that merely filled up would fail with "No space left").
TEST_F(ArchiveTest, ItemThatWouldFillTheDiskIsRefusedBeforeWriting) {
#ifdef _WIN32
    GTEST_SKIP() << "a small file system for the test needs a tmpfs mount";
#else
    if (::mount("vestrel-test", Dest().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0) {
        GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{Dest()};
    fs::create_directories(Src());
    std::ofstream(Src() / "a.txt").close();
    fs::resize_file(Src() / "a.txt", 64 << 20);
    MakeArchive(Src(), Root() / "a.7z", {"a.txt"});
    WriteFile(Dest() / "a.txt", "old");

    EXPECT_NE(ErrorOf(Root() / "a.7z", Dest()).find("would leave the disk full"),
              std::string::npos);
    EXPECT_EQ(Listing(Dest()), std::set<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(Dest() / "a.txt"), "old");
#endif
}

}  // namespace
}  // namespace vestrel
