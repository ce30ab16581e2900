// The read-ahead of local CRC texts: whatever the number of helpers, the run gets each entry's
// text as the file is when the run reaches it, and a failure in the order of the entries.
#include "crc_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "temp_dir.h"
#include "update_dir.h"
#include "worker.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;

class CrcPrefetchTest : public ::testing::TestWithParam<unsigned> {
protected:
    // Files f0..f(n-1) with distinct contents.
    void MakeFiles(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            test::WriteFile(File(i), "content " + std::to_string(i));
        }
    }
    std::filesystem::path File(std::size_t index) const {
        return dir / ("f" + std::to_string(index));
    }
    CrcPrefetch::TextOf Reader() {
        return [this](std::size_t index) -> std::optional<std::string> {
            {
                std::lock_guard lock(mutex);
                asked.insert(index);
            }
            auto text = LocalCrcText(File(index));
            std::lock_guard lock(mutex);
            answered.insert(index);
            return text;
        };
    }
    bool Asked(std::size_t index) {
        std::lock_guard lock(mutex);
        return asked.count(index) > 0;
    }
    // The reader has given its text: a change to the file after this is not in it.
    bool Answered(std::size_t index) {
        std::lock_guard lock(mutex);
        return answered.count(index) > 0;
    }

    test::TempDir dir;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::set<std::size_t> asked;
    std::set<std::size_t> answered;
};

TEST_P(CrcPrefetchTest, GivesEveryTextInOrder) {
    constexpr std::size_t kCount = 300;  // several windows
    MakeFiles(kCount);
    std::filesystem::remove(File(7));  // a missing file counts as "0"
    CrcPrefetch prefetch(kCount, Reader(), GetParam(), stop);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::string expected = i == 7 ? "0" : test::CrcTextOf("content " + std::to_string(i));
        ASSERT_EQ(prefetch.Take(i), expected) << i;
    }
}

TEST_P(CrcPrefetchTest, AMalformedEntryCountsAsNoFile) {
    CrcPrefetch prefetch(
        3,
        [](std::size_t index) -> std::optional<std::string> {
            if (index == 1) {
                return std::nullopt;
            }
            return "42";
        },
        GetParam(), stop);
    EXPECT_EQ(prefetch.Take(0), "42");
    EXPECT_EQ(prefetch.Take(1), "0");
    EXPECT_EQ(prefetch.Take(2), "42");
}

TEST_P(CrcPrefetchTest, AFailureComesOutAtItsOwnEntry) {
    CrcPrefetch prefetch(
        5,
        [](std::size_t index) -> std::optional<std::string> {
            if (index == 2) {
                throw IoError("Unable to read f2", 13);
            }
            return std::to_string(index);
        },
        GetParam(), stop);
    EXPECT_EQ(prefetch.Take(0), "0");
    EXPECT_EQ(prefetch.Take(1), "1");
    EXPECT_THROW(prefetch.Take(2), IoError);
}

TEST_P(CrcPrefetchTest, TextsReadBeforeAnInvalidationAreReadAgain) {
    if (GetParam() == 0) {
        GTEST_SKIP() << "nothing is read ahead without helpers";
    }
    MakeFiles(3);
    CrcPrefetch prefetch(3, Reader(), GetParam(), stop);
    // Wait until a helper has read file 2 ahead of the run.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Asked(2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Asked(2));
    EXPECT_EQ(prefetch.Take(0), test::CrcTextOf("content 0"));
    // An archive unpacked for entry 0 replaced file 2.
    test::WriteFile(File(2), "replaced");
    prefetch.Invalidate();
    EXPECT_EQ(prefetch.Take(1), test::CrcTextOf("content 1"));
    EXPECT_EQ(prefetch.Take(2), test::CrcTextOf("replaced"));
}

TEST_P(CrcPrefetchTest, AnInvalidationOfSomeEntriesKeepsTheTextsOfTheOthers) {
    if (GetParam() == 0) {
        GTEST_SKIP() << "nothing is read ahead without helpers";
    }
    MakeFiles(4);
    CrcPrefetch prefetch(4, Reader(), GetParam(), stop);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(Answered(2) && Answered(3)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Answered(2) && Answered(3));
    EXPECT_EQ(prefetch.Take(0), test::CrcTextOf("content 0"));
    // An archive unpacked for entry 0 replaced file 2. File 3 changes too, behind the run's
    // back: it is not among those the archive wrote, so what was read of it stands.
    test::WriteFile(File(2), "replaced");
    test::WriteFile(File(3), "changed elsewhere");
    prefetch.Invalidate([](std::size_t index) { return index == 2; });
    EXPECT_EQ(prefetch.Take(1), test::CrcTextOf("content 1"));
    EXPECT_EQ(prefetch.Take(2), test::CrcTextOf("replaced"));
    EXPECT_EQ(prefetch.Take(3), test::CrcTextOf("content 3"));
}

INSTANTIATE_TEST_SUITE_P(Helpers, CrcPrefetchTest, ::testing::Values(0u, 1u, 2u, 4u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace vestrel
