// The token bucket of a run's downloads, with time given by the test.
#include "rate_limit.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

using namespace std::chrono_literals;

TEST(RateLimit, TheRateOverTimeIsTheLimitHoweverThePiecesFall) {
    RateLimit::Clock::time_point now{};
    RateLimit limit(100'000, now);
    std::uint64_t taken = 0;
    // Pieces of 16 KB asked for every millisecond for ten seconds: the bucket lets through
    // what the rate allows, plus its burst and one piece of debt.
    for (int ms = 0; ms < 10'000; ++ms, now += 1ms) {
        if (limit.Take(16'000, now)) {
            taken += 16'000;
        }
    }
    EXPECT_GE(taken, 1'000'000u - 16'000u);
    EXPECT_LE(taken, 1'000'000u + 10'000u + 16'000u);
}

TEST(RateLimit, InDebtItSaysHowLongToWait) {
    RateLimit::Clock::time_point now{};
    RateLimit limit(100'000, now);
    EXPECT_TRUE(limit.Take(60'000, now));  // the burst of 10,000 and 50,000 of debt
    EXPECT_FALSE(limit.Take(1, now));
    EXPECT_EQ(limit.Wait(now), 501ms);
    EXPECT_FALSE(limit.Ready(now + 499ms));
    EXPECT_TRUE(limit.Ready(now + 501ms));
    EXPECT_EQ(limit.Wait(now + 600ms), 0ms);
}

TEST(RateLimit, NoLimitTakesEverything) {
    RateLimit limit(0);
    EXPECT_FALSE(limit.Limited());
    EXPECT_TRUE(limit.Take(1'000'000'000, RateLimit::Clock::now()));
    EXPECT_TRUE(limit.Take(1'000'000'000, RateLimit::Clock::now()));
}

}  // namespace
}  // namespace vestrel
