// The operator's publishing tool: every file of a client becomes an archive the launcher can
// unpack to the original bytes, the list names each with its CRC; publishing again rewrites
// only what changed; bad clients are refused with nothing written.
#include "publisher.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "errors.h"
#include "extract_archive.h"
#include "glob.h"
#include "paths.h"
#include "profile.h"
#include "run_command.h"
#include "seven_zip.h"
#include "temp_dir.h"
#include "update_dir.h"
#include "update_list.h"
#include "utf16.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using test::CrcTextOf;
using test::RandomBytes;
using test::ReadFile;
using test::RunCommand;
using test::RunSevenZip;
using test::TempDir;
using test::WriteFile;

// A path below folder as UTF-8 with "/" between its parts (a narrow path string on Windows
// would be in the ANSI code page).
std::string RelativeText(const fs::path& path, const fs::path& folder) {
    // On Windows the separators come out as "\"; turning them into "/" lets the expected names
    // below be written one way for both systems. fs::relative resolves links first, so a link is
    // named by its target.
    return ReplaceAll(Utf8FromPath(fs::relative(path, folder)), "\\", "/");
}

// Every file below folder (relative, "/") with its bytes.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    // The key is the path and the value the bytes, so one == between two trees compares both names
    // and contents. Folders leave no trace here; Names is the one that shows them.
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files[RelativeText(item.path(), folder)] = ReadFile(item.path());
        }
    }
    return files;
}

// Folders are listed too, marked by a trailing "/", so that a folder left behind empty shows up in
// a comparison.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        names.insert(RelativeText(item.path(), folder) + (item.is_directory() ? "/" : ""));
    }
    return names;
}

// What tells one file from another on its volume: a file rewritten in place of another gets a
// new one.
std::uint64_t Inode(const fs::path& file) {
#ifdef _WIN32
    // Access 0 is enough to ask for a file's attributes, and the share modes let the file be open
    // elsewhere meanwhile.
    const HANDLE handle = ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    // A non-fatal check, since the fatal ASSERT macros work only in functions returning void.
    // After a failure info is still all zeros and the function returns 0.
    EXPECT_TRUE(handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info))
        << file;
    ::CloseHandle(handle);
    // The index comes in two 32-bit halves. The high one is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
#else
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_ino;
#endif
}

// gzip's bytes decoded, as a launcher's libcurl decodes a list sent precompressed; empty when
// they are not a whole gzip stream.
std::string Gunzip(const std::string& bytes) {
    // Zeroed, so that the allocator pointers are null, which tells zlib to use its own allocation
    // functions.
    z_stream stream{};
    // 15 is the largest window, and the added 16 makes zlib accept a gzip header and trailer only,
    // so a bare zlib or deflate stream fails.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[65536];
    // next_in is not a pointer to const by default, hence the cast; inflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    // Each turn offers a fresh buffer. The loop ends with Z_STREAM_END once the trailer's checksum
    // has matched, with Z_BUF_ERROR when input cut short allows no further progress, or with
    // another error on damaged data.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the part inflate filled is taken: 150,000 decoded bytes arrive as 65,536, 65,536
        // and 18,928.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    // An empty string therefore also stands for a valid stream of nothing, so comparing with it
    // proves little unless the expected text is not empty.
    return status == Z_STREAM_END ? out : std::string();
}

// One list entry. The crc and size stay text, so that the tests compare them exactly as the list
// spells them; size is that of the archive, not of the file.
struct Entry {
    std::string path;
    std::string crc;
    std::string size;
    char flag;
};

// The list's "files" entries, F1 onward, taken apart.
std::vector<Entry> ListedFiles(const fs::path& list) {
    ProfileFile profile = ProfileFile::Load(list);
    std::vector<Entry> entries;
    // A missing fcount reads as 0 and gives no entries. Entries numbered above fcount are not
    // seen.
    int count = profile.ReadInteger("files", "fcount", 0);
    for (int i = 1; i <= count; ++i) {
        std::string value = profile.ReadString("files", "F" + std::to_string(i), "");
        // The pieces come last first: "data.txt|crc|size|n" gives n, size, crc, data.txt, which is
        // why the path is read from index 3 and the flag from index 0.
        std::vector<std::string> pieces = SplitFromEnd(value, "|");
        EXPECT_EQ(pieces.size(), 4u) << value;
        // The expectation above records a failure but does not stop, so the count is tested again
        // before indexing. A malformed entry is left out of the result.
        if (pieces.size() == 4) {
            // Only the first character of the flag is kept; at(0) throws if the flag is empty.
            entries.push_back({pieces[3], pieces[2], pieces[1], pieces[0].at(0)});
        }
    }
    return entries;
}

// Gives each test its own temporary folder with client and update side by side in it, neither
// inside the other, as Publish demands. GoogleTest builds a new fixture for each test, so no
// publication carries over from one to the next.
class PublishTest : public ::testing::Test {
protected:
    fs::path Client() const { return m_dir / "client"; }
    fs::path Update() const { return m_dir / "update"; }
    fs::path List() const { return Update() / "updates.lst"; }

    // Only the client folder is made. The update folder is left for Publish to create, which lets
    // the refusal tests check that it does not exist afterwards.
    void SetUp() override { fs::create_directories(Client()); }

    // Both folders are overwritten in the options passed in, so a test sets only the other fields.
    // A test that needs another update folder or a progress callback has to call Publish itself.
    PublishResult Run(PublishOptions options = {}) {
        options.clientDir = Client();
        options.updateDir = Update();
        return Publish(options);
    }

    // Returns the message of a refused publication, or "" when it went through. An exception that
    // is not an Error is not caught and fails the test.
    std::string ErrorOf(PublishOptions options = {}) {
        try {
            Run(std::move(options));
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    // Unpacks the archive of a listed file as the launcher does and returns what it wrote.
    std::map<std::string, std::string> Unpacked(const std::string& archiveRelative) {
        // A new folder for each call, so that the tree returned holds only what this one archive
        // unpacked. Tree reads the bytes into memory before the folder goes out of scope.
        TempDir out;
        ExtractArchive(Update() / PathFromUtf8(archiveRelative), out.Path());
        return Tree(out.Path());
    }

    TempDir m_dir;
};

TEST_F(PublishTest, EveryFileBecomesAnArchiveOfItselfNamedByTheList) {
    // The names cover mixed case, nested folders, blanks, non-ASCII letters and an empty file. A
    // hex escape swallows any hex digits after it; here each is followed by "l" or "g", which are
    // none, so the literal needs no splitting.
    const std::map<std::string, std::string> client{
        {"l2.exe", RandomBytes(1'200'000, 1)},  // larger than a read block
        {"system/l2.ini", "[Video]\r\nWidth=1024\r\n"},
        {"system/Option.INI", "[Game]\r\n"},
        {"system/fonts/\xC3\xA9l\xC3\xA9gant.ttf", RandomBytes(5000, 2)},
        {"maps/empty.dat", ""},
        {"maps/a b/with blank.txt", "blank in the folder and the name"},
    };
    for (const auto& [path, bytes] : client) {
        WriteFile(Client() / PathFromUtf8(path), bytes);
    }
    fs::permissions(Client() / "l2.exe", fs::perms(0755));
    // A time 30 days back cannot be mistaken for the moment of packing or unpacking when the
    // stored time is checked below.
    fs::last_write_time(Client() / "system/l2.ini",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    // As the disk holds it (the C++ library may keep whole seconds only, as mingw's does).
    const auto stamp = fs::last_write_time(Client() / "system/l2.ini");

    PublishOptions options;
    // The pattern is in lower case, yet Option.INI is expected to get the flag 'c' as well: globs
    // ignore letter case.
    options.startupGlobs = {"system/*.ini"};
    PublishResult result = Run(options);

    EXPECT_EQ(result.files, client.size());
    // Nothing was published before, so no archive can be kept and each file is packed.
    EXPECT_EQ(result.packed, client.size());
    std::vector<Entry> entries = ListedFiles(List());
    ASSERT_EQ(entries.size(), client.size());
    // Starts with the two files that are not archives; the loop adds the archive of each entry.
    // The result is the full content expected of the update folder.
    std::set<std::string> archives{"updates.lst", "updates.lst.gz"};
    std::string previousPath;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.path);
        // Strictly less, so a path listed twice fails too. The order is by bytes:
        // system\Option.INI comes before system\fonts, since capitals precede small letters.
        EXPECT_LT(previousPath, entry.path);  // in path order
        previousPath = entry.path;
        EXPECT_EQ(entry.path.find('/'), std::string::npos);
        const std::string relative = ReplaceAll(entry.path, "\\", "/");
        const std::string name = Utf8FromPath(PathFromUtf8(relative).filename());
        // Fatal, because client.at() below would throw for a path the client does not have.
        ASSERT_EQ(client.count(relative), 1u);
        // The CRC is that of the unpacked bytes while the size is that of the archive, so the two
        // fields describe different files.
        EXPECT_EQ(entry.crc, CrcTextOf(client.at(relative)));
        EXPECT_EQ(entry.size,
                  std::to_string(fs::file_size(Update() / PathFromUtf8(relative + ".7z"))));
        EXPECT_EQ(entry.flag, relative.ends_with(".ini") || relative.ends_with(".INI") ? 'c' : 'n');
        // What the launcher unpacks into the file's folder: the file, under its own name.
        EXPECT_EQ(Unpacked(relative + ".7z"),
                  (std::map<std::string, std::string>{{name, client.at(relative)}}));
        // Readable by 7-Zip too, as the Windows launcher reads it.
        RunSevenZip(Update(), {"t", relative + ".7z"});
        archives.insert(relative + ".7z");
    }
    // Folders are dropped, as the archives imply them. Comparing the whole set also catches a
    // leftover temporary file.
    std::set<std::string> files;
    for (const std::string& name : Names(Update())) {
        if (!name.ends_with("/")) {
            files.insert(name);
        }
    }
    EXPECT_EQ(files, archives);

    // The stored time and the execute permission survive the trip.
    TempDir out;
    ExtractArchive(Update() / "system/l2.ini.7z", out.Path());
    // The 7z format keeps times in steps of 100 ns while a file system may be finer, so the times
    // are compared within a microsecond, in either direction.
    auto drift = fs::last_write_time(out / "l2.ini") - stamp;
    EXPECT_LT(std::chrono::abs(drift), std::chrono::microseconds(1));
    ExtractArchive(Update() / "l2.exe.7z", out.Path());
    // Checked on both files: l2.exe must have the permission and l2.ini must not, so setting it on
    // everything would fail as well.
    EXPECT_NE(fs::status(out / "l2.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(out / "l2.ini").permissions() & fs::perms::owner_exec, fs::perms::none);
    // A web server must be able to read what it serves.
    EXPECT_NE(fs::status(Update() / "l2.exe.7z").permissions() & fs::perms::others_read,
              fs::perms::none);
}

TEST_F(PublishTest, TheLauncherIsPackedAsItsNewExecutable) {
    const std::string launcher = RandomBytes(100'000, 3);
    WriteFile(Client() / "vestrel", launcher);
    fs::permissions(Client() / "vestrel", fs::perms(0755));
    WriteFile(Client() / "data.txt", "data");
    PublishOptions options;
    // Naming the launcher takes it out of the [files] entries and into the self entry, so data.txt
    // is the only file listed below.
    options.selfName = "vestrel";

    Run(options);

    ProfileFile list = ProfileFile::Load(List());
    EXPECT_EQ(list.ReadString("self", "IAM", ""),
              "vestrel|" + CrcTextOf(launcher) + "|" +
                  std::to_string(fs::file_size(Update() / "vestrel.7z")));
    std::vector<Entry> entries = ListedFiles(List());
    // Fatal, since entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "data.txt");
    TempDir out;
    ExtractArchive(Update() / "vestrel.7z", out.Path());
    // The archive is called vestrel.7z but its member is vestrel.New, unlike the other archives,
    // whose member has the file's own name.
    EXPECT_EQ(Tree(out.Path()), (std::map<std::string, std::string>{{"vestrel.New", launcher}}));
#ifndef _WIN32  // Windows runs a file by its extension: nothing marks it
    EXPECT_NE(fs::status(out / "vestrel.New").permissions() & fs::perms::owner_exec,
              fs::perms::none);
#endif
}

TEST_F(PublishTest, PublishingAgainRewritesOnlyWhatChanged) {
    WriteFile(Client() / "same.txt", "unchanged");
    WriteFile(Client() / "data/changed.bin", "old bytes");
    WriteFile(Client() / "old/gone.txt", "removed later");
    WriteFile(Client() / "old/deeper/gone too.txt", "removed later");
    WriteFile(Client() / "flagged.ini", "flag changes");
    WriteFile(Client() / "vestrel", "launcher 1");
    PublishOptions options;
    options.selfName = "vestrel";
    Run(options);
    // Noted between the two publications. An archive that keeps its number was not replaced, which
    // equal bytes alone could not show, since packing again may produce the same bytes.
    const std::uint64_t same = Inode(Update() / "same.txt.7z");
    const std::uint64_t flagged = Inode(Update() / "flagged.ini.7z");
    const std::uint64_t self = Inode(Update() / "vestrel.7z");
    const std::uint64_t changed = Inode(Update() / "data/changed.bin.7z");

    WriteFile(Client() / "data/changed.bin", "new bytes");  // same size, other CRC
    WriteFile(Client() / "new.txt", "added");
    fs::remove_all(Client() / "old");
    // Moves flagged.ini from 'n' to 'c' without touching its content: the list must change while
    // its archive stays.
    options.startupGlobs = {"*.ini"};
    PublishResult result = Run(options);

    // Packed are data/changed.bin and new.txt; kept are same.txt, flagged.ini and the launcher,
    // which counts like the other files; removed are the two archives below old.
    EXPECT_EQ(result.packed, 2u);
    EXPECT_EQ(result.kept, 3u);
    EXPECT_EQ(result.removed, 2u);
    EXPECT_EQ(Inode(Update() / "same.txt.7z"), same);
    EXPECT_EQ(Inode(Update() / "flagged.ini.7z"), flagged);
    EXPECT_EQ(Inode(Update() / "vestrel.7z"), self);
    EXPECT_NE(Inode(Update() / "data/changed.bin.7z"), changed);
    EXPECT_EQ(Unpacked("data/changed.bin.7z"),
              (std::map<std::string, std::string>{{"changed.bin", "new bytes"}}));
    // The removed files' archives are gone, and so are the folders they leave empty.
    EXPECT_EQ(Names(Update()), (std::set<std::string>{
                                   "data/", "data/changed.bin.7z", "flagged.ini.7z", "new.txt.7z",
                                   "same.txt.7z", "updates.lst", "updates.lst.gz", "vestrel.7z"}));
    // Sizes are checked for kept archives too, as their entries are written anew in the second
    // list.
    std::map<std::string, char> flags;
    for (const Entry& entry : ListedFiles(List())) {
        flags[entry.path] = entry.flag;
        EXPECT_EQ(
            entry.size,
            std::to_string(fs::file_size(Update() / (ReplaceAll(entry.path, "\\", "/") + ".7z"))));
    }
    EXPECT_EQ(flags, (std::map<std::string, char>{{"data\\changed.bin", 'n'},
                                                  {"flagged.ini", 'c'},
                                                  {"new.txt", 'n'},
                                                  {"same.txt", 'n'}}));
}

// An archive that no longer is what the list says is packed again, though its file is the same:
// one deleted, one replaced by something else, one replaced by another file's archive (which
// may well have the same size).
TEST_F(PublishTest, DamagedOrMissingArchiveIsPackedAgain) {
    // The four names and the four contents have equal lengths, so the archives are likely to be
    // equally large and a check of the size alone could miss the swap of c for d below.
    WriteFile(Client() / "a.txt", "alpha");
    WriteFile(Client() / "b.txt", "bravo");
    WriteFile(Client() / "c.txt", "cobra");
    WriteFile(Client() / "d.txt", "delta");
    Run();
    const std::uint64_t untouched = Inode(Update() / "d.txt.7z");
    fs::remove(Update() / "a.txt.7z");
    WriteFile(Update() / "b.txt.7z", "not an archive any more");
    // A sound archive that unpacks without error, but to d.txt. Only looking at what it holds can
    // tell that it is the wrong one.
    WriteFile(Update() / "c.txt.7z", ReadFile(Update() / "d.txt.7z"));

    PublishResult result = Run();

    // Packed again are a (deleted), b (overwritten) and c (swapped); d alone is kept.
    EXPECT_EQ(result.packed, 3u);
    EXPECT_EQ(result.kept, 1u);
    EXPECT_EQ(Inode(Update() / "d.txt.7z"), untouched);
    EXPECT_EQ(Unpacked("a.txt.7z"), (std::map<std::string, std::string>{{"a.txt", "alpha"}}));
    EXPECT_EQ(Unpacked("b.txt.7z"), (std::map<std::string, std::string>{{"b.txt", "bravo"}}));
    EXPECT_EQ(Unpacked("c.txt.7z"), (std::map<std::string, std::string>{{"c.txt", "cobra"}}));
}

TEST_F(PublishTest, ExcludedFilesAreLeftOutAndTheirOldArchivesRemoved) {
    WriteFile(Client() / "game.dat", "game");
    WriteFile(Client() / "logs/today.log", "log");
    WriteFile(Client() / "system/debug.log", "log");
    WriteFile(Client() / "cache/x/y.bin", "cache");
    WriteFile(Client() / "updates.lst", "a list left in the client folder");
    WriteFile(Client() / "system/updates.lst", "a client file of that name, deeper");
    // Published without exclusions first, so that the second run has archives of the excluded
    // files to remove.
    Run();
    EXPECT_TRUE(fs::exists(Update() / "logs/today.log.7z"));

    PublishOptions options;
    // Neither pattern has a slash, so each applies at any depth: "*.log" takes both logs, and
    // "cache" takes the folder with all that lies below it.
    options.excludeGlobs = {"*.log", "cache"};
    PublishResult result = Run(options);

    std::set<std::string> paths;
    for (const Entry& entry : ListedFiles(List())) {
        paths.insert(entry.path);
    }
    // updates.lst at the top of the client is left out though no pattern names it, since the list
    // itself goes by that name. The one in system is an ordinary file.
    EXPECT_EQ(paths, (std::set<std::string>{"game.dat", "system\\updates.lst"}));
    // logs/today.log, system/debug.log and cache/x/y.bin. The folders logs and cache go with them,
    // as the names below show.
    EXPECT_EQ(result.removed, 3u);
    EXPECT_EQ(Names(Update()),
              (std::set<std::string>{"game.dat.7z", "system/", "system/updates.lst.7z",
                                     "updates.lst", "updates.lst.gz"}));
}

// A server with gzip_static sends updates.lst.gz to a launcher that asks for the list compressed:
// it must be the list just written, at every publication, and a brotli copy (which a server with
// brotli_static would send first) can only be of an older list.
TEST_F(PublishTest, TheListIsWrittenPrecompressedBesideItself) {
    WriteFile(Client() / "a.dat", RandomBytes(1000, 3));
    // Some 300 similar entries make the list long and repetitive, so that the size check below has
    // a clear margin.
    for (int i = 0; i < 300; ++i) {
        WriteFile(Client() / ("data/file" + std::to_string(i) + ".bin"),
                  "bytes " + std::to_string(i));
    }
    Run();
    const std::string first = ReadFile(Update() / "updates.lst.gz");
    // Compared by truth, not by value: a failure would print some 10 KB of binary.
    EXPECT_TRUE(Gunzip(first) == ReadFile(List()));
    // A gzip stream may also hold its data uncompressed; less than half the size shows that it was
    // compressed.
    EXPECT_LT(first.size(), ReadFile(List()).size() / 2);
    // No name and no time in the header (flags 0, MTIME 0): the same list gives the same bytes.
    ASSERT_GE(first.size(), 10u);
    // Byte 3 holds the flags and bytes 4 to 7 the time, after two magic bytes and the method. The
    // length check before it keeps substr from running short.
    EXPECT_EQ(first.substr(3, 5), std::string(5, '\0'));

    // The same size with other bytes: the CRC in the list changes, and so must the compressed
    // copy.
    WriteFile(Client() / "a.dat", RandomBytes(1000, 4));
    WriteFile(Update() / "updates.lst.br", "an earlier list, compressed by hand");
    Run();
    const std::string second = ReadFile(Update() / "updates.lst.gz");
    EXPECT_TRUE(Gunzip(second) == ReadFile(List()));
    EXPECT_FALSE(second == first);
    EXPECT_FALSE(fs::exists(Update() / "updates.lst.br"));
}

TEST_F(PublishTest, EmptyClientGivesAnEmptyList) {
    // The client folder exists but holds nothing, which is a valid publication and not an error.
    Run();
    // The signed section (read only by launchers with a key) follows the entries; its channel
    // is the update folder's name.
    EXPECT_EQ(ReadFile(List()), "[files]\r\nfcount=0\r\n\r\n[signed]\r\nrelease=1\r\nchannel=" +
                                    Update().filename().string() + "\r\n");
}

// Clients that cannot be published. Each is refused before anything is written: the update
// folder keeps the previous publication exactly.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits only.
    const char* name;
    // Runs after a first good publication and spoils the client, the update folder or the options.
    // It is a plain function pointer, so the lambdas in the table cannot capture anything.
    void (*prepare)(const fs::path& client, const fs::path& update, PublishOptions& options);
    // A part of the expected error, searched for and not compared whole.
    const char* message;
};

// GoogleTest finds this by the argument's type and prints the row's name in a failure in place of
// the struct's raw bytes. It has to stay in the namespace of RefusalCase.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the row as a parameter to the same fixture, so these tests have the folders and helpers of
// PublishTest.
class PublishRefusalTest : public PublishTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PublishRefusalTest, NothingIsWritten) {
    WriteFile(Client() / "good.txt", "good");
    WriteFile(Client() / "vestrel", "launcher");
    Run();
    // One changed and one new file, so that a publication that wrote anything before refusing
    // would show in the tree.
    WriteFile(Client() / "good.txt", "changed, but the publication is refused");
    WriteFile(Client() / "new.txt", "new, but the publication is refused");
    // Taken before the row prepares its case. The row that puts a folder into the update folder
    // does not disturb the comparison, since Tree lists files only.
    const std::map<std::string, std::string> before = Tree(Update());
    PublishOptions options;
    try {
        GetParam().prepare(Client(), Update(), options);
    } catch (const std::exception& e) {
        // Names with "|", ":" or a line break, which Windows' file systems cannot hold, and the
        // rows that cannot be made there (NotOnWindows).
        GTEST_SKIP() << "this system cannot make the client: " << e.what();
    }

    std::string error = ErrorOf(options);

    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(Tree(Update()), before);
}

// Throws, so that the row skips, where the client cannot be made on Windows.
void NotOnWindows([[maybe_unused]] const char* why) {
#ifdef _WIN32
    // Caught in NothingIsWritten, which turns it into a skip. On other systems the function does
    // nothing.
    throw std::runtime_error(why);
#endif
}

const RefusalCase kRefusalCases[] = {
    RefusalCase{
        "BarInName",
        [](const fs::path& c, const fs::path&, PublishOptions&) { WriteFile(c / "a|b.txt", "x"); },
        "a|b.txt: the name holds \"|\""},
    RefusalCase{"ColonInName",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    // Needed because the write might succeed there, creating a file "C" with a
                    // stream "evil.txt"; without an exception the row would run against a client
                    // that lacks the bad name.
                    NotOnWindows("\":\" in a name names a data stream of a file there");
                    WriteFile(c / "sub/C:evil.txt", "x");
                },
                "sub/C:evil.txt: the name holds \":\""},
    RefusalCase{"BackslashInName",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    NotOnWindows("\"\\\" separates folders there");
                    WriteFile(c / "a\\b.txt", "x");
                },
                "a\\b.txt: the name holds \"\\\""},
    RefusalCase{"LineBreakInName",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    WriteFile(c / "two\nlines.txt", "x");
                },
                "a control character"},
    RefusalCase{"LeadingBlank",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    WriteFile(c / " padded.txt", "x");
                },
                " padded.txt: the path begins with a blank"},
    RefusalCase{"NotUtf8",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    // 0xE9 opens a three-byte sequence in UTF-8, but a "." follows where a
                    // continuation byte must stand, so the name is invalid.
                    NotOnWindows("names are UTF-16 there, and each has a UTF-8 form");
                    WriteFile(c / "latin\xE9.txt", "x");
                },
                "not valid UTF-8"},
    RefusalCase{"TooLongForTheList",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    NotOnWindows("a path stops at 260 characters there (MAX_PATH)");
                    fs::path deep = c;
                    // Nine folders of 230 letters, their separators and f.txt make 2,084
                    // characters. Each name stays under the usual limit of 255, so the file can be
                    // created and only the whole path is too long.
                    for (int i = 0; i < 9; ++i) {
                        deep /= std::string(230, 'd');
                    }
                    WriteFile(deep / "f.txt", "x");
                },
                "too long for the list"},
#ifndef _WIN32  // on Windows the two names are one file
    RefusalCase{"NamesDifferingInCase",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    // Two separate files on a file system that tells case apart, but a single file
                    // for a Windows launcher.
                    WriteFile(c / "System/L2.ini", "x");
                    WriteFile(c / "system/l2.ini", "y");
                },
                "System/L2.ini and system/l2.ini: the names differ only in letter case"},
#endif
    RefusalCase{"LinkToNothing",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    fs::create_symlink(c / "missing", c / "dangling");
                },
                "dangling: a link to nothing"},
    RefusalCase{"LinkToFolder",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    fs::create_directories(c / "real");
                    fs::create_directory_symlink(c / "real", c / "alias");
                },
                "alias: a link to a folder"},
#ifndef _WIN32
    RefusalCase{"Fifo",
                [](const fs::path& c, const fs::path&, PublishOptions&) {
                    // A failing ASSERT returns from this lambda only; the test is then marked
                    // failed but still goes on to publish.
                    ASSERT_EQ(::mkfifo((c / "pipe").c_str(), 0644), 0);
                },
                "pipe: not a regular file"},
#endif
    RefusalCase{"ArchivePlaceIsAFolder",
                [](const fs::path&, const fs::path& u, PublishOptions&) {
                    // new.txt is written by NothingIsWritten before this runs, and the folder
                    // takes the name its archive needs. The row depends on that file name.
                    fs::create_directories(u / "new.txt.7z");
                },
                "new.txt: its archive's place"},
    RefusalCase{"SelfNameWithBlank",
                [](const fs::path& c, const fs::path&, PublishOptions& o) {
                    // The file is created so that the refusal can only be about the name, not
                    // about a missing file.
                    WriteFile(c / "my launcher", "x");
                    o.selfName = "my launcher";
                },
                "--self my launcher: the launcher's name must be a plain file name"},
    RefusalCase{"SelfNameWithAmpersand",
                [](const fs::path& c, const fs::path&, PublishOptions& o) {
                    WriteFile(c / "a&b", "x");
                    o.selfName = "a&b";
                },
                "--self a&b: the launcher's name"},
    RefusalCase{"SelfNameDotDot",
                [](const fs::path&, const fs::path&, PublishOptions& o) { o.selfName = ".."; },
                "--self ..: the launcher's name"},
    RefusalCase{
        "SelfNameInFolder",
        [](const fs::path&, const fs::path&, PublishOptions& o) { o.selfName = "bin/vestrel"; },
        "--self bin/vestrel: the launcher's name"},
    RefusalCase{
        "SelfMissing",
        [](const fs::path&, const fs::path&, PublishOptions& o) { o.selfName = "launcher.exe"; },
        "--self launcher.exe: there is no file"},
    RefusalCase{
        "CompressionLevel",
        [](const fs::path&, const fs::path&, PublishOptions& o) { o.compressionLevel = 10; },
        "compression level"},
};

// Names each test after its row, for example
// Clients/PublishRefusalTest.NothingIsWritten/BarInName, in place of a number.
INSTANTIATE_TEST_SUITE_P(Clients, PublishRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(PublishTest, AllOffendingFilesAreNamedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file systems cannot hold the names with \"|\" this needs";
#endif
    WriteFile(Client() / "a|1.txt", "x");
    WriteFile(Client() / "sub/b|2.txt", "x");
    WriteFile(Client() / "fine.txt", "x");

    std::string error = ErrorOf();

    // The message gives the folder with links resolved, so the expected text is made canonical
    // too; the temporary folder may be reached through a link.
    EXPECT_NE(error.find("Cannot publish " + fs::canonical(Client()).string() + ":"),
              std::string::npos)
        << error;
    // Each offender stands on its own indented line, and the good file must not be among them.
    EXPECT_NE(error.find("\n  a|1.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("\n  sub/b|2.txt"), std::string::npos) << error;
    EXPECT_EQ(error.find("fine.txt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Update()));
}

TEST_F(PublishTest, UnreadableFileIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX permissions to take away";
#else
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not keep root from reading";
    }
    WriteFile(Client() / "secret.dat", "x");
    // The name can still be listed, as that depends on the folder's permissions; only opening the
    // file fails.
    fs::permissions(Client() / "secret.dat", fs::perms::none);

    std::string error = ErrorOf();

    EXPECT_NE(error.find("Cannot read " + (fs::canonical(Client()) / "secret.dat").string()),
              std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(Update()));
#endif
}

TEST_F(PublishTest, UpdateFolderInsideTheClientIsRefused) {
    WriteFile(Client() / "a.txt", "x");
    // A folder below the client, the client itself, a path through folders that do not exist, and
    // the client spelled with a trailing dot. A plain comparison of the path texts would miss the
    // last.
    for (const fs::path& update :
         {Client() / "updates", Client(), Client() / "sub/../deeper/x", m_dir / "client/."}) {
        SCOPED_TRACE(update);
        PublishOptions options;
        // Publish is called directly because Run would replace updateDir with the usual folder.
        options.clientDir = Client();
        options.updateDir = update;
        try {
            Publish(options);
            ADD_FAILURE() << "published";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("lies inside the client folder"),
                      std::string::npos)
                << e.what();
        }
    }
    // Not even an empty folder may be left in the client by a refused attempt.
    EXPECT_EQ(Names(Client()), (std::set<std::string>{"a.txt"}));
}

// A failure while packing (here a file where an archive's folder must go) drops every archive
// packed so far: the previous publication stays as it was.
TEST_F(PublishTest, FailureWhilePackingLeavesThePreviousPublication) {
    WriteFile(Client() / "a.txt", "one");
    Run();
    const std::map<std::string, std::string> before = Tree(Update());
    WriteFile(Client() / "a.txt", "two");
    WriteFile(Client() / "big.bin", RandomBytes(300'000, 4));
    WriteFile(Client() / "blocked/b.txt", "b");
    // The archive of blocked/b.txt needs a folder of this name, and a file stands in its place. It
    // is written after the first tree was taken, hence the erase before the comparison.
    WriteFile(Update() / "blocked", "a file where a folder must go");

    std::string error = ErrorOf();

    EXPECT_NE(error.find("Cannot create folder " + (Update() / "blocked").string()),
              std::string::npos)
        << error;
    std::map<std::string, std::string> after = Tree(Update());
    after.erase("blocked");
    // Equal trees mean that a.txt.7z still holds "one" and that no partly written archive was left
    // behind.
    EXPECT_EQ(after, before);
}

TEST_F(PublishTest, ProgressIsReportedToTheEnd) {
    for (int i = 0; i < 20; ++i) {
        // The sizes run from 1000 to 1019, so that the expected total is not a plain multiple.
        WriteFile(Client() / ("f" + std::to_string(i)),
                  RandomBytes(1000 + i, static_cast<unsigned>(i)));
    }
    std::vector<PublishProgress> reports;
    PublishOptions options;
    options.clientDir = Client();
    options.updateDir = Update();
    options.jobs = 2;
    // The callback appends without a lock although two jobs are packing, so the test counts on the
    // reports being made one at a time.
    Publish(options, [&](const PublishProgress& p) { reports.push_back(p); });

    ASSERT_FALSE(reports.empty());
    // Equal neighbours are allowed, since one of the two counters may stand still between reports;
    // neither may go back.
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1].filesDone, reports[i].filesDone);
        EXPECT_LE(reports[i - 1].bytesDone, reports[i].bytesDone);
    }
    const PublishProgress& last = reports.back();
    EXPECT_EQ(last.filesDone, 20u);
    EXPECT_EQ(last.filesTotal, 20u);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    // Twenty times 1000 plus the sum of 0 to 19, which is 190: 20,190 bytes. These are the
    // client's bytes, not those of the archives.
    EXPECT_EQ(last.bytesTotal, 20u * 1000 + 190);
}

struct GlobCase {
    const char* pattern;
    const char* path;
    bool matches;
};

// Shows pattern and path in a failure, where GoogleTest would otherwise print the bytes of the
// struct.
void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" on \"" << c.path << '"';
}

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
    EXPECT_EQ(GlobMatches(GetParam().pattern, GetParam().path), GetParam().matches);
}

// The rows fix these rules: a pattern with a slash at its front or middle starts at the top, and
// one without applies at any depth; a match on a folder covers what lies below it; "*" does not
// cross a slash, while "**" spans any number of folders, none included; "?" takes a whole
// character, as the two-byte first letter in "?l.txt" shows; an unclosed "[" is an ordinary
// character; an empty pattern matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, GlobTest,
    ::testing::Values(
        GlobCase{"system/*.ini", "system/l2.ini", true},
        GlobCase{"system/*.ini", "System/L2.INI", true},
        GlobCase{"system\\*.ini", "system/l2.ini", true},
        GlobCase{"system/*.ini", "system/sub/l2.ini", false},
        GlobCase{"system/*.ini", "other/system/l2.ini", false},
        GlobCase{"*.ini", "system/sub/l2.ini", true}, GlobCase{"*.ini", "system/l2.ini.bak", false},
        GlobCase{"system", "system/sub/l2.ini", true}, GlobCase{"system", "data/system/x", true},
        GlobCase{"system", "systems/x", false}, GlobCase{"/readme.txt", "readme.txt", true},
        GlobCase{"/readme.txt", "docs/readme.txt", false},
        GlobCase{"system/", "system/l2.ini", true}, GlobCase{"**/*.dll", "a/b/c.dll", true},
        GlobCase{"**/*.dll", "c.dll", true}, GlobCase{"maps/**/*.unr", "maps/a/b/x.unr", true},
        GlobCase{"maps/**/*.unr", "maps/x.unr", true},
        GlobCase{"maps/**/*.unr", "other/maps/x.unr", false}, GlobCase{"l2.???", "l2.exe", true},
        GlobCase{"l2.???", "l2.exe2", false}, GlobCase{"?l.txt", "\xC3\xA9l.txt", true},
        GlobCase{"[a-c]*.txt", "Beta.txt", true}, GlobCase{"[!a-c]*.txt", "beta.txt", false},
        GlobCase{"[!a-c]*.txt", "delta.txt", true}, GlobCase{"[x", "[x", true},
        GlobCase{"*", "anything/at/all", true}, GlobCase{"", "x", false}));

// The command line: exit status 0, 1 or 2, and quiet when not on a terminal.
TEST_F(PublishTest, CommandLine) {
    WriteFile(Client() / "system/l2.ini", "ini");
    WriteFile(Client() / "vestrel", "launcher");
#ifdef _WIN32
    // The Windows build puts the program beside the tests.
    const std::string program = Utf8FromPath(ProgramFolder() / "vestrel-publish.exe");
#else
    const std::string program = VESTREL_PUBLISH_PROGRAM;
#endif

    // Options are given both as two words and with "=", and the folders are relative, so the
    // program has to run in m_dir for List() to find the result.
    test::CommandResult ok =
        RunCommand(m_dir.Path(), {program, "--startup", "system/*.ini", "--self=vestrel", "--level",
                                  "1", "--jobs=2", "client", "update"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_EQ(ok.output, "");
    // The launcher is in the self entry, so system\l2.ini is the only file listed. at() throws if
    // the list is empty.
    EXPECT_EQ(ListedFiles(List()).at(0).flag, 'c');
    EXPECT_NE(ProfileFile::Load(List()).ReadString("self", "IAM", ""), "");

    // Stays in the client for the rest of the test, so publishing it would end with status 1.
    // Status 2 below thus also shows that the arguments are checked before the client.
    WriteFile(Client() / " padded name", "x");  // a name every system can hold
    test::CommandResult refused = RunCommand(m_dir.Path(), {program, "client", "update"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("vestrel-publish: Cannot publish"), std::string::npos)
        << refused.output;

    // In turn: no folder, one folder, three folders, a level out of range, no jobs, an option
    // without its value, and an unknown option.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"client"},
                                               {"client", "update", "more"},
                                               {"--level", "12", "client", "update"},
                                               {"--jobs", "0", "client", "update"},
                                               {"--startup"},
                                               {"--bogus", "client", "update"}}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        test::CommandResult wrong = RunCommand(m_dir.Path(), argv);
        EXPECT_EQ(wrong.exitCode, 2) << wrong.output;
        EXPECT_NE(wrong.output.find("--help"), std::string::npos) << wrong.output;
    }
    // Asked for, the help is a success with status 0; the wrong calls above only point to it.
    test::CommandResult help = RunCommand(m_dir.Path(), {program, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Usage: vestrel-publish"), std::string::npos);
}

}  // namespace
}  // namespace vestrel
