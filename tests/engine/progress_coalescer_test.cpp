// How often a download hands its progress to the bar, at any speed: never more than about
// once per whole percent, and never more than once per interval.
#include "progress_coalescer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressCoalescer::Clock;

struct Feed {
    const char* name;
    std::uint64_t length;     // announced; 0 for unknown
    std::uint64_t total;      // bytes that arrive
    std::uint64_t block;      // bytes per arrival
    Clock::duration gap;      // time between arrivals
    std::uint64_t mostPosts;  // bound on the hand-overs
};

TEST(ProgressCoalescer, HandOversStayBoundedWhateverTheSpeed) {
    constexpr std::uint64_t k100MB = 100ull << 20;
    const Feed feeds[] = {
        // Fast: the interval is the binding rule (100 MB in 0.4 s: at most 25 hand-overs).
        {"fast link", k100MB, k100MB, 512 * 1024, 2ms, 26},
        // Slow: the percent is the binding rule, whatever the number of intervals.
        {"slow link", k100MB, k100MB, 64 * 1024, 100ms, 100},
        {"tiny blocks", k100MB, k100MB, 1024, 1ms, 100},
        // Unknown length: only the interval limits (2 s of arrivals).
        {"no length", 0, 20 << 20, 10 * 1024, 1ms, 2048 / 16 + 1},
    };
    for (const Feed& feed : feeds) {
        SCOPED_TRACE(feed.name);
        ProgressCoalescer coalescer;
        Clock::time_point now{};
        coalescer.Reset(now);
        coalescer.SetLength(feed.length);
        std::uint64_t posts = 0;
        std::uint64_t posted = 0;
        std::uint64_t lastPosted = 0;
        for (std::uint64_t received = 0; received < feed.total; received += feed.block) {
            now += feed.gap;
            if (const std::uint64_t due = coalescer.Add(feed.block, now)) {
                ++posts;
                posted += due;
                lastPosted = received + feed.block;
            }
        }
        EXPECT_LE(posts, feed.mostPosts);
        EXPECT_GT(posts, 0u);
        EXPECT_EQ(posted, lastPosted);  // every byte handed over once, none ahead of time
    }
}

TEST(ProgressCoalescer, ANewAttemptStartsFromNothing) {
    ProgressCoalescer coalescer(16ms);
    Clock::time_point now{};
    coalescer.Reset(now);
    coalescer.SetLength(1000);
    EXPECT_EQ(coalescer.Add(500, now + 1ms), 0u);  // within the interval
    now += 1s;
    coalescer.Reset(now);
    coalescer.SetLength(1000);
    EXPECT_EQ(coalescer.Add(5, now + 20ms), 0u);  // under one percent
    EXPECT_EQ(coalescer.Add(5, now + 40ms), 10u);
}

}  // namespace
}  // namespace vestrel
