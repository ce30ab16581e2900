// The progress bar arithmetic shared by the window and the recording view.
#include "gauge_model.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace vestrel {
namespace {

// A new gauge has a maximum of 100, so 250 becomes 100.
TEST(GaugeModel, ClampsPositionAndLowersItWithTheMaximum) {
    GaugeModel gauge;
    gauge.SetPosition(250);
    EXPECT_EQ(gauge.Position(), 100);
    gauge.SetMaximum(40);
    EXPECT_EQ(gauge.Position(), 40);
    gauge.AddToPosition(-1000);
    EXPECT_EQ(gauge.Position(), 0);
    // The position is 0 at this point, so the sum just fits an int before it is cut to 40.
    gauge.AddToPosition(2147483647);
    EXPECT_EQ(gauge.Position(), 40);
}

TEST(GaugeModel, NegativeMaximumIsRefusedAndChangesNothing) {
    GaugeModel gauge;
    gauge.SetPosition(30);
    try {
        gauge.SetMaximum(-1);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
    }
    // The refusal must come before any change: the maximum and the position are both as they were.
    EXPECT_EQ(gauge.Maximum(), 100);
    EXPECT_EQ(gauge.Position(), 30);
}

TEST(GaugeModel, RedrawsOnlyWhenTheWholePercentChanges) {
    GaugeModel gauge;
    // A new maximum reports true even though the percentage is 0 before and after.
    ASSERT_TRUE(gauge.SetMaximum(1000));
    EXPECT_FALSE(gauge.AddToPosition(9));  // 0.9 %
    EXPECT_TRUE(gauge.AddToPosition(1));   // 1 %
    EXPECT_FALSE(gauge.AddToPosition(5));  // 1.5 %
    // Percent must not divide by a maximum of 0.
    gauge.SetMaximum(0);
    EXPECT_EQ(gauge.Percent(), 0);
}

// The percentage is cut to a whole number before the width is taken: 1 of 3 gives 33, and 318 * 33
// / 100 gives 104, not the 106 of an exact third.
TEST(GaugeModel, TheFillCoversTheWholePercentagesShareOfTheWidth) {
    struct Case {
        int maximum;
        int position;
        int width;
        int filled;
    };
    const Case cases[] = {
        {100, 0, 318, 0},  {100, 50, 318, 159}, {100, 100, 318, 318},
        {1000, 9, 318, 0}, {1000, 10, 318, 3},  {3, 1, 318, 104},  // 33 %
        {0, 0, 318, 0},    {100, 100, 0, 0},
    };
    for (const Case& c : cases) {
        GaugeModel gauge;
        // The maximum goes first, or a position above 100 would be clamped to the starting
        // maximum.
        gauge.SetMaximum(c.maximum);
        gauge.SetPosition(c.position);
        EXPECT_EQ(gauge.FilledWidth(c.width), c.filled)
            << c.position << " of " << c.maximum << " on " << c.width;
    }
}

}  // namespace
}  // namespace vestrel
