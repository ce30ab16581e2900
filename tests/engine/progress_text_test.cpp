// The units of the status line's figures: amounts, speeds and the time left as a player
// reads them.
#include "progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vestrel {
namespace {

TEST(ProgressText, UnitsAsAPlayerReadsThem) {
    // Amounts are rounded before their form is chosen: 9,960 would round to 10.0 and so loses its
    // decimal, and 999,600 would round to 1000 KB and so becomes 1.0 MB.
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
    // Times are rounded first as well: 59.6 s is 60 and so a minute, 89 s is 1.48 minutes and 91 s
    // is 1.52, and 3,571 s is 59.52 minutes, which rounds to 60 and becomes an hour.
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

}  // namespace
}  // namespace vestrel
