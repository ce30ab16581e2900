// The status line's account of a run's downloads at the moments a player sees, with time
// given by the test: the amount, the speed and the time left, the total bar.
#include "run_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vestrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMB = 1'000'000;
const std::string kDot = " \xC2\xB7 ";

// A run's downloads fed at a given rate, a moment every 250 ms as the worker notes them.
class RunMoments : public ::testing::Test {
protected:
    RunMoments() : progress(100) {}

    // The downloads receive rate bytes a second for the time given; kept adds bytes a run
    // before left on disk, which count as done but did not arrive now.
    void Download(std::chrono::milliseconds time, double rate) {
        for (auto step = 0ms; step < time; step += 250ms) {
            now += 250ms;
            const auto bytes = static_cast<std::uint64_t>(rate / 4);
            running += bytes;
            arrived += bytes;
            Note();
        }
    }
    void Note() {
        progress.Note({.now = now, .handled = 0, .running = running, .arrived = arrived});
    }
    std::string Text() const { return progress.StatusText().value_or("(the file name)"); }

    RunProgress progress;
    RunProgress::Clock::time_point now{};
    std::uint64_t running = 0;
    std::uint64_t arrived = 0;
};

TEST_F(RunMoments, TheTextAtEachMoment) {
    progress.AddToFetch(100 * kMB);
    progress.AllCompared();
    Note();
    // Start: nothing has come yet; then the first half second: the file's name still shows.
    EXPECT_EQ(Text(), "(the file name)");
    Download(500ms, 1 * kMB);
    EXPECT_EQ(Text(), "(the file name)");
    // Steady: a megabyte a second; the time left once the speed is known.
    Download(9500ms, 1 * kMB);
    EXPECT_EQ(Text(), "10 MB of 100 MB" + kDot + "1.0 MB/s" + kDot + "2 min left");
    // A slow file after fast ones: the speed falls off over seconds, it does not jump.
    Download(1000ms, 100'000);
    EXPECT_EQ(Text(), "10 MB of 100 MB" + kDot + "888 KB/s" + kDot + "2 min left");
    Download(12000ms, 100'000);
    EXPECT_EQ(Text(), "11 MB of 100 MB" + kDot + "100 KB/s" + kDot + "15 min left");
    // The last file: seconds, then under one.
    Download(8000ms, 10 * kMB);
    running = 40 * kMB;
    Download(4000ms, 10 * kMB);
    EXPECT_EQ(Text(), "80 MB of 100 MB" + kDot + "10 MB/s" + kDot + "2 s left");
    Download(1750ms, 10 * kMB);
    EXPECT_EQ(Text(), "98 MB of 100 MB" + kDot + "10 MB/s" + kDot + "less than a second left");
    Download(250ms, 10 * kMB);
    EXPECT_EQ(Text(), "100 MB of 100 MB" + kDot + "10 MB/s");  // nothing is left
}

TEST_F(RunMoments, AResumedDownloadCountsItsPartAsDoneButNotAsSpeed) {
    progress.AddToFetch(100 * kMB);
    progress.AllCompared();
    Note();
    running = 50 * kMB;  // a part a run before kept
    Download(2000ms, 1 * kMB);
    EXPECT_EQ(Text(), "52 MB of 100 MB" + kDot + "1.0 MB/s" + kDot + "48 s left");
}

TEST_F(RunMoments, UnknownSizesShowNoTotalNorTimeLeft) {
    progress.AddToFetch(100 * kMB);  // more entries wait to be compared
    Note();
    Download(3000ms, 2 * kMB);
    EXPECT_EQ(Text(), "6.0 MB" + kDot + "2.0 MB/s");
    EXPECT_EQ(progress.BarMaximum(), 100);  // entries, while the bytes are not known
}

TEST_F(RunMoments, OverAnHour) {
    progress.AddToFetch(7'000 * kMB);
    progress.AllCompared();
    Note();
    Download(10000ms, 1 * kMB);
    EXPECT_EQ(Text(), "10 MB of 7.0 GB" + kDot + "1.0 MB/s" + kDot + "1 h 57 min left");
    EXPECT_EQ(progress.BarMaximum(), RunProgress::kByteScale);
    EXPECT_EQ(progress.BarPosition(), 1);
    EXPECT_EQ(progress.Permille(), 1);
}

TEST_F(RunMoments, ChangesAtMostFourTimesASecond) {
    Note();
    int due = 0;
    for (int i = 0; i < 100; ++i) {  // a second in 10 ms steps
        now += 10ms;
        due += progress.Note({.now = now, .handled = 0, .running = 0, .arrived = 0}) ? 1 : 0;
    }
    EXPECT_EQ(due, 4);
}

TEST_F(RunMoments, TheBarKeepsCountingBytesWhenADownloadFails) {
    progress.AddToFetch(10 * kMB);
    progress.AllCompared();
    EXPECT_EQ(progress.BarMaximum(), RunProgress::kByteScale);
    progress.RemoveFromFetch(10 * kMB);  // its download failed
    EXPECT_EQ(progress.BarMaximum(), RunProgress::kByteScale);
    EXPECT_EQ(progress.BarPosition(), RunProgress::kByteScale);
}

}  // namespace
}  // namespace vestrel
