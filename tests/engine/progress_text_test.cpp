// The status line's account of a run's downloads at the moments a player sees, with time
// given by the test, and the units of its figures.
#include <gtest/gtest.h>

#include <string>

#include "progress_text.h"
#include "run_progress.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMB = 1'000'000;
const std::string kDot = " \xC2\xB7 ";

TEST(ProgressText, UnitsAsAPlayerReadsThem) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } amounts[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 KB"},
        {8'449, "8.4 KB"},
        {9'960, "10 KB"},
        {312'400'000, "312 MB"},
        {999'600, "1.0 MB"},
        {1'230'000'000, "1.2 GB"},
        {999'999'999'999, "1.0 TB"},
    };
    for (const auto& a : amounts) {
        EXPECT_EQ(AmountText(a.bytes), a.text) << a.bytes;
    }
    EXPECT_EQ(SpeedText(0), "0 B/s");
    EXPECT_EQ(SpeedText(512), "512 B/s");
    EXPECT_EQ(SpeedText(8'400'000), "8.4 MB/s");
    EXPECT_EQ(SpeedText(25'300), "25 KB/s");
    const struct {
        double seconds;
        const char* text;
    } times[] = {
        {0.2, "less than a second left"},
        {1, "1 s left"},
        {44.4, "44 s left"},
        {59.6, "1 min left"},
        {89, "1 min left"},
        {91, "2 min left"},
        {3569, "59 min left"},
        {3571, "1 h left"},
        {3600 + 5 * 60, "1 h 5 min left"},
        {26 * 3600, "26 h left"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(TimeLeftText(t.seconds), t.text) << t.seconds;
    }
}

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
