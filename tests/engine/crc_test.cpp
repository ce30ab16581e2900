// CRC-32: every folding method against zlib's crc32 on every length and alignment, the fixed
// values the update lists rely on, the text form, and whole files.
#include "crc.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

// Both of zlib's inversions happen inside crc32_z, so its result compares with an inverted
// register, not a running one. An empty vector may hand over a null pointer, for which zlib gives
// its initial value 0, also the CRC of no bytes.
std::uint32_t Oracle(const unsigned char* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(0, p, n));
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform and a
// failing length can be run again.
std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(gen());
    }
    return bytes;
}

// UpdateCRC32With works on the raw register: the caller starts it at all ones and inverts it at
// the end. For n = 0 the register stays 0xFFFFFFFF and the result is 0.
std::uint32_t Crc(CrcMethod method, const void* p, std::size_t n) {
    return ~UpdateCRC32With(method, 0xFFFFFFFFu, p, n);
}

class CrcMethods : public ::testing::TestWithParam<CrcMethod> {};

TEST_P(CrcMethods, MatchesZlibForEveryLengthAndOffset) {
    const CrcMethod method = GetParam();
    // The 64 spare bytes keep the furthest read inside the vector: offset 63 plus length 4200 ends
    // at 4263 of 4264.
    const auto bytes = RandomBytes(4200 + 64, 7);
    for (std::size_t offset : {0, 1, 3, 8, 15, 33, 63}) {
        // ASSERT leaves the test at the first mismatch, so one wrong method reports its shortest
        // failing length instead of thousands of lines.
        for (std::size_t n = 0; n <= 4200; ++n) {
            const unsigned char* p = bytes.data() + offset;
            ASSERT_EQ(Crc(method, p, n), Oracle(p, n)) << "length " << n << " offset " << offset;
        }
    }
}

TEST_P(CrcMethods, FeedingInPiecesGivesTheWholeBlocksValue) {
    const CrcMethod method = GetParam();
    const auto bytes = RandomBytes(70000, 11);
    const std::uint32_t whole = Oracle(bytes.data(), bytes.size());
    // Sizes just around 256 and far below it make a method change between its block loop and its
    // handling of the rest at different places; 65536 leaves a second piece of 4464 bytes.
    for (std::size_t piece : {1, 7, 64, 255, 256, 257, 4096, 65536}) {
        // The register goes from piece to piece without inversion. Inverting between calls would
        // give another value than one pass over the whole block.
        std::uint32_t running = 0xFFFFFFFFu;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what is left: with 4096, seventeen full pieces make 69632
            // bytes and 368 remain.
            running = UpdateCRC32With(method, running, bytes.data() + at,
                                      std::min(piece, bytes.size() - at));
        }
        EXPECT_EQ(~running, whole) << "pieces of " << piece;
    }
}

TEST_P(CrcMethods, PatternsThatStressTheReduction) {
    const CrcMethod method = GetParam();
    // With zeros, only the initial all-ones register shapes the result; 0x80 and 0x01 set a single
    // bit at either end of each byte, and 0xFF sets them all.
    for (unsigned char fill : {0x00, 0xFF, 0x80, 0x01}) {
        for (std::size_t n : {16, 64, 255, 256, 1000, 5000}) {
            const std::vector<unsigned char> bytes(n, fill);
            // The fill is printed as an int, since an unsigned char would go into the message as a
            // raw character.
            EXPECT_EQ(Crc(method, bytes.data(), n), Oracle(bytes.data(), n))
                << "fill " << int{fill} << " length " << n;
        }
    }
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so other characters
// are dropped. The names must still differ afterwards. The cast is needed because isalnum is
// undefined for negative char values.
std::string MethodName(const ::testing::TestParamInfo<CrcMethod>& info) {
    std::string name;
    for (const char c : std::string(CrcMethodName(info.param))) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

// A method missing from SupportedCrcMethods() gets no tests on that machine, not skipped ones, so
// a pass speaks only for the methods listed in the run.
INSTANTIATE_TEST_SUITE_P(OnThisCpu, CrcMethods, ::testing::ValuesIn(SupportedCrcMethods()),
                         MethodName);

TEST(Crc, FixedValues) {
    BuildCRC32Table();
    BuildCRC32Table();  // idempotent
    struct Case {
        std::string text;
        std::uint32_t crc;
        const char* crcText;
    };
    // These constants check the result without zlib. 3421780262 is the well-known CRC-32 check
    // value 0xCBF43926; being above 2147483647, it also shows whether the text form keeps the
    // value unsigned.
    const Case cases[] = {
        {"", 0u, "0"},
        {"123456789", 3421780262u, "3421780262"},
        {"abc", 891568578u, "891568578"},
        {"a", 3904355907u, "3904355907"},
    };
    for (const auto& c : cases) {
        const std::uint32_t crc = ~UpdateCRC32(0xFFFFFFFFu, c.text.data(), c.text.size());
        EXPECT_EQ(crc, c.crc) << c.text;
        EXPECT_EQ(CrcText(crc), c.crcText) << c.text;
    }
}

// A null block is ignored even with a length of 100. The register value is neither 0 nor all ones,
// so a reset to either would show.
TEST(Crc, NullOrEmptyBlockLeavesTheRegister) {
    EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 100), 0x12345678u);
    EXPECT_EQ(UpdateCRC32(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc, TextIsUnsignedDecimal) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    // The values stand on both sides of the signed limit: as a signed int, 2147483648 would come
    // out as -2147483648 and 4294967295 as -1.
    const Case cases[] = {{0u, "0"},
                          {7u, "7"},
                          {2147483647u, "2147483647"},
                          {2147483648u, "2147483648"},
                          {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CrcText(c.value), c.text);
    }
}

TEST(Crc, SupportedMethodsStartWithTheTables) {
    const auto methods = SupportedCrcMethods();
    // ASSERT, because the lines below index the first two entries. Further methods may follow them
    // in any order.
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[0], CrcMethod::ByteTable);
    EXPECT_EQ(methods[1], CrcMethod::Slicing8);
}

class FileCrc : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FileCrc, WholeFilesOfAwkwardSizes) {
    // Sizes around the read block, and large files that are read in ranges side by side.
    constexpr std::size_t MiB = 1024 * 1024;
    const std::size_t sizes[] = {0,      3,       65535,   65536,       65537,           262144,
                                 262145, 1000003, 8 * MiB, 8 * MiB + 1, 17 * MiB + 12345};
    for (const std::size_t n : sizes) {
        // The size is the seed too, so each file has contents of its own and no file is just the
        // beginning of a larger one.
        const auto bytes = RandomBytes(n, static_cast<unsigned>(n));
        const auto file = dir / ("f" + std::to_string(n));
        // Pointer and length are passed together because random bytes contain nulls, at which a
        // plain C string would end.
        test::WriteFile(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        EXPECT_EQ(FileCRC32(file), Oracle(bytes.data(), n)) << n;
    }
}

TEST_F(FileCrc, TopBitValueIsAnUnsignedText) {
    // "123456789" has a CRC above 2^31.
    const auto file = dir / "digits.txt";
    test::WriteFile(file, "123456789");
    EXPECT_EQ(CrcText(FileCRC32(file)), "3421780262");
    test::WriteFile(file, "");
    EXPECT_EQ(CrcText(FileCRC32(file)), "0");
}

TEST_F(FileCrc, FileOpenForWritingElsewhereIsStillRead) {
    const auto file = dir / "busy.dat";
#ifdef _WIN32
    std::FILE* writer = ::_wfopen(file.c_str(), L"wb");
#else
    std::FILE* writer = std::fopen(file.c_str(), "wb");
#endif
    ASSERT_NE(writer, nullptr);
    std::fputs("abc", writer);
    // Without the flush, "abc" would still be in the stdio buffer and the file on disk empty, with
    // checksum 0. The writer stays open during the check: on Windows, such a file opens only for a
    // reader that agrees to share it with writers.
    std::fflush(writer);
    EXPECT_EQ(FileCRC32(file), 891568578u);
    std::fclose(writer);
}

TEST_F(FileCrc, ErrorsNameThePathAndTheSystemError) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        int error;
    };
    std::filesystem::create_directory(dir / "folder");
    // On Linux a folder can be opened for reading and only the read fails with EISDIR, so errors
    // after a successful open must carry the path as well. The same errno values are expected on
    // Windows.
    const Case cases[] = {
        {"missing file", dir / "missing.dat", ENOENT},
        {"folder", dir / "folder", EISDIR},
        {"missing folder", dir / "nowhere" / "x.dat", ENOENT},
    };
    for (const auto& c : cases) {
        try {
            FileCRC32(c.path);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const IoError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path.string()), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos)
                << c.name << ": " << what;
            EXPECT_EQ(e.SystemError(), c.error) << c.name;
        }
    }
}

TEST_F(FileCrc, NeverCreatesOrChangesTheFile) {
    const auto missing = dir / "absent.dat";
    EXPECT_THROW(FileCRC32(missing), IoError);
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto file = dir / "keep.dat";
    test::WriteFile(file, "abc");
    // With read permission alone, an open that also asked for write access would be refused to an
    // ordinary user.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_EQ(FileCRC32(file), 891568578u);
    EXPECT_EQ(test::ReadFile(file), "abc");
}

// What stands at a path, for the update run's look-up: the checksum of a regular file, nothing
// for anything else, whether asked by full path or below a folder held open.
TEST_F(FileCrc, RegularFileOrNothing) {
    // Writes the file "s" plus n as a side effect and returns its checksum, so the name beside
    // each call in the table must carry the same number.
    const auto sized = [&](std::size_t n) {
        const auto bytes = RandomBytes(n, static_cast<unsigned>(n) + 7);
        test::WriteFile(dir / ("s" + std::to_string(n)),
                        {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        return std::optional<std::uint32_t>(Oracle(bytes.data(), n));
    };
    std::filesystem::create_directory(dir / "folder");
    test::WriteFile(dir / "target.txt", "abc");

    struct Case {
        std::string relative;
        // An empty optional means no regular file, which differs from the checksum 0 of an empty
        // one: "s0" expects 0, "missing.dat" expects nothing.
        std::optional<std::uint32_t> expected;
    };
    // Sizes around the read block: what fits one read, fills it, or needs more.
    std::vector<Case> cases = {
        {"s0", sized(0)},
        {"s3", sized(3)},
        {"s262143", sized(262143)},
        {"s262144", sized(262144)},
        {"s262145", sized(262145)},
        {"s9000001", sized(9000001)},  // read by two threads
        {"missing.dat", std::nullopt},
        {"nowhere/x.dat", std::nullopt},
        {"target.txt/x", std::nullopt},  // a file where a folder should be
        {"folder", std::nullopt},
    };
    std::error_code noLinks;
    std::filesystem::create_symlink(dir / "target.txt", dir / "link", noLinks);
    if (!noLinks) {  // Wine 8 makes no symbolic links; Linux and Windows do
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
        // Links are followed: this one yields the checksum of target.txt's "abc", while the
        // dangling one counts as nothing there.
        cases.push_back({"link", 891568578u});
        cases.push_back({"dangling", std::nullopt});
    }
#ifndef _WIN32
    // A plain open of a FIFO for reading blocks until a writer comes, so a look-up that did this
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    cases.push_back({"fifo", std::nullopt});  // not waited on
#endif
    const CrcFolder below(dir.Path());
    // Construction on an absent folder must not throw; each look-up below it then finds nothing,
    // even for names that exist in dir.
    const CrcFolder missingFolder(dir / "absent");
    for (const auto& c : cases) {
        EXPECT_EQ(RegularFileCRC32(dir / c.relative), c.expected) << c.relative;
        EXPECT_EQ(below.RegularFileCRC32(c.relative), c.expected) << c.relative;
        EXPECT_EQ(missingFolder.RegularFileCRC32(c.relative), std::nullopt) << c.relative;
    }
}

// The list's size spares a small file's second read; whatever size is given, the value is
// the file's as it is: a file that grew or shrank since the list was made is read to its end.
TEST_F(FileCrc, AnExpectedSizeNeverChangesTheValue) {
    const std::size_t sizes[] = {0, 1, 4097, 262143, 262144, 262145, 1000003};
    const CrcFolder below(dir.Path());
    for (const std::size_t n : sizes) {
        const auto bytes = RandomBytes(n, static_cast<unsigned>(n) + 3);
        const std::string name = "f" + std::to_string(n);
        test::WriteFile(dir / name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        const std::uint32_t expected = Oracle(bytes.data(), n);
        const std::optional<std::uint64_t> hints[] = {
            std::nullopt, n, n + 1, n > 0 ? n - 1 : 0, n / 2, 0, std::uint64_t{1} << 40};
        for (const auto& hint : hints) {
            EXPECT_EQ(below.RegularFileCRC32(name, hint), expected)
                << n << " bytes, expected " << (hint ? std::to_string(*hint) : "nothing");
        }
    }
    ASSERT_EQ(std::filesystem::create_directory(dir / "folder"), true);
    EXPECT_EQ(below.RegularFileCRC32("folder", 0), std::nullopt);
    EXPECT_EQ(below.RegularFileCRC32("absent", 10), std::nullopt);
}

// Each thread reads into a block it keeps from file to file. Threads checking files at once
// must not share one, and a file must not be mixed with what the block held from a larger file
// before it: several threads check the same files, largest first, by both ways of asking.
TEST_F(FileCrc, ThreadsCheckingFilesAtOnceEachGetTheirFilesValues) {
    const std::size_t sizes[] = {9000001, 1000003, 262145, 262144, 65537, 4097, 3, 0};
    std::vector<std::uint32_t> expected;
    for (const std::size_t n : sizes) {
        const auto bytes = RandomBytes(n, static_cast<unsigned>(n) + 11);
        test::WriteFile(dir / ("f" + std::to_string(n)),
                        {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        expected.push_back(Oracle(bytes.data(), n));
    }
    const CrcFolder below(dir.Path());
    constexpr int kThreads = 4;
    // Each thread writes only to its own element and the outer vector keeps its size, so no lock
    // is needed. The expectations wait until all threads are joined.
    std::vector<std::vector<std::string>> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by copy because the loop goes on changing it; the captured references stay
        // valid since the threads are joined before the test returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < std::size(sizes); ++i) {
                    const std::string name = "f" + std::to_string(sizes[i]);
                    // Thread 0 asks by full path in rounds 0 and 2 and through the folder in round
                    // 1, thread 1 the other way round, so both ways are in use in every round. A
                    // missing answer becomes 1, because 0 would match the empty file.
                    const std::uint32_t got = (round + t) % 2 == 0
                                                  ? FileCRC32(dir / name)
                                                  : below.RegularFileCRC32(name).value_or(1);
                    if (got != expected[i]) {
                        wrong[t].push_back(name + " in round " + std::to_string(round));
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(wrong[t].empty())
            << "thread " << t << ": " << ::testing::PrintToString(wrong[t]);
    }
}

// A large file read in ranges, one of them into the block the thread keeps, after that block
// held other files; on this thread and on a fresh one, by both ways of asking. A 21 MB
// launcher's value came out wrong this way on Windows, and its self-update was refused.
TEST_F(FileCrc, LargeFilesAfterSmallOnesOnAnyThread) {
    const std::size_t sizes[] = {21 * 1000 * 1000 + 4321, 20 * 1024 * 1024 + 1, 4 * 1024 * 1024};
    test::WriteFile(dir / "small", "a few bytes first");
    const CrcFolder below(dir.Path());
    for (const std::size_t n : sizes) {
        const auto bytes = RandomBytes(n, static_cast<unsigned>(n) + 7);
        const std::string name = "large" + std::to_string(n);
        test::WriteFile(dir / name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        const std::uint32_t expected = Oracle(bytes.data(), n);
        const auto check = [&] {
            EXPECT_EQ(below.RegularFileCRC32("small"),
                      Oracle(reinterpret_cast<const unsigned char*>("a few bytes first"), 17));
            EXPECT_EQ(FileCRC32(dir / name), expected) << n;
            EXPECT_EQ(below.RegularFileCRC32(name), expected) << n;
            EXPECT_EQ(FileCRC32(dir / name), expected) << n << " again";
        };
        check();
        std::thread(check).join();
    }
}

TEST_F(FileCrc, ARegularFileThatCannotBeOpenedIsAnErrorNamingItsWholePath) {
#ifdef _WIN32
    GTEST_SKIP() << "takes away every descriptor with a resource limit, which Windows has not";
#else
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' type check of the thrown error opens a pipe, and finds no descriptor.
    GTEST_SKIP() << "takes away every descriptor, which the sanitizer build's checks need";
#endif
    test::WriteFile(dir / "sub" / "busy.dat", "abc");
    // Made before the limit drops, while descriptors can still be had.
    const CrcFolder below(dir.Path());
    // No descriptor left for the process (so the open fails even for root), restored after.
    const int lowest = ::dup(0);
    // dup returns the lowest free number. If it is 5, then 0 to 4 are in use, and a limit of 5
    // permits no new descriptor.
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto failure = [&](const std::function<void()>& call) -> std::string {
        rlimit tight = saved;
        // Only the soft limit is lowered: an ordinary process could not raise the hard one again.
        tight.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        std::string what = "no error";
        try {
            call();
        } catch (const IoError& e) {
            what = e.SystemError() == EMFILE ? e.what() : "another error: " + std::string(e.what());
        }
        ::setrlimit(RLIMIT_NOFILE, &saved);
        return what;
    };
    const std::string whole = (dir / "sub/busy.dat").string();
    // "no error" does not contain the path, so a call that fails to throw fails here too.
    EXPECT_NE(failure([&] { RegularFileCRC32(dir / "sub/busy.dat"); }).find(whole),
              std::string::npos);
    // Asked by relative name, the error must still give the folder's path joined with it.
    EXPECT_NE(failure([&] { below.RegularFileCRC32("sub/busy.dat"); }).find(whole),
              std::string::npos);
    // Nothing there: no error even without descriptors.
    EXPECT_EQ(failure([&] { below.RegularFileCRC32("sub/absent.dat"); }), "no error");
#endif
}

}  // namespace
}  // namespace vestrel
