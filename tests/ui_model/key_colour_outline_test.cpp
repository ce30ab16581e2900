// The key-colour outline both front ends cut their windows with: the exact rectangles for small
// pictures, and for a larger one that every pixel lies on the right side and the bands are in
// the order the systems' regions need.
#include "key_colour_outline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vestrel {
namespace {

constexpr std::uint32_t k = 0x00ff00;    // the key, as pixel (0, 0) has it
constexpr std::uint32_t K = 0xff00ff00;  // the key with a top byte: still the key
constexpr std::uint32_t o = 0x123456;    // drawing
constexpr std::uint32_t n = 0x00ff01;    // one step from the key: kept

struct OutlineCase {
    const char* name;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::vector<OutlineRect> expected;
};

TEST(KeyColourOutline, SmallPictures) {
    const OutlineCase cases[] = {
        {"only the top-left pixel has the key",
         3,
         2,
         {k, o, o, o, o, o},
         {{1, 0, 3, 1}, {0, 1, 3, 2}}},
        {"key inside the drawing makes a hole",
         3,
         3,
         {k, o, o, o, k, o, o, o, o},
         {{1, 0, 3, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {0, 2, 3, 3}}},
        {"near-key colours stay", 3, 1, {k, n, k}, {{1, 0, 2, 1}}},
        {"the top byte does not count", 3, 1, {k, K, o}, {{2, 0, 3, 1}}},
        {"equal rows merge into one band", 3, 3, {k, o, k, k, o, k, k, o, k}, {{1, 0, 2, 3}}},
        {"equal rows merge, different rows split",
         4,
         4,
         {k, o, o, k, k, o, o, k, o, o, o, o, k, o, k, o},
         {{1, 0, 3, 2}, {0, 2, 4, 3}, {1, 3, 2, 4}, {3, 3, 4, 4}}},
        {"a key row between equal rows keeps them apart",
         2,
         3,
         {k, o, k, k, k, o},
         {{1, 0, 2, 1}, {1, 2, 2, 3}}},
        {"all key: nothing", 2, 2, {k, k, k, k}, {}},
        {"no pixels: nothing", 0, 0, {}, {}},
    };
    for (const OutlineCase& c : cases) {
        const std::uint32_t* pixels = c.pixels.empty() ? nullptr : c.pixels.data();
        EXPECT_EQ(KeyColourOutline(pixels, c.width, c.height, c.width), c.expected) << c.name;
    }
}

TEST(KeyColourOutline, RowsAreReadAStrideApart) {
    // Two rows of two pixels, each row padded with two pixels the outline must not read.
    const std::vector<std::uint32_t> pixels{k, o, 0xdead, 0xdead, o, k, 0xdead, 0xdead};
    const std::vector<OutlineRect> expected{{1, 0, 2, 1}, {0, 1, 1, 2}};
    EXPECT_EQ(KeyColourOutline(pixels.data(), 2, 2, 4), expected);
}

TEST(KeyColourOutline, CoversExactlyTheKeptPixelsOfALargerPicture) {
    constexpr int width = 97;
    constexpr int height = 61;
    std::vector<std::uint32_t> pixels(width * height, o);
    std::uint32_t state = 12345;  // a fixed pseudo-random pattern of holes, runs and bands
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const bool hole = (state >> 16) % 5 == 0 || (y / 7 == 3 && x > 40);
            const bool copyRowAbove = y % 3 != 0 && y > 0;
            pixels[y * width + x] = copyRowAbove ? pixels[(y - 1) * width + x] : (hole ? k : o);
        }
    }
    pixels[0] = k;
    const std::vector<OutlineRect> outline = KeyColourOutline(pixels.data(), width, height, width);
    std::vector<int> covered(pixels.size(), 0);
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const OutlineRect& r = outline[i];
        ASSERT_TRUE(r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 &&
                    r.right <= width && r.bottom <= height);
        if (i > 0) {
            const OutlineRect& before = outline[i - 1];
            const bool sameBand = before.top == r.top;
            EXPECT_TRUE(sameBand ? before.bottom == r.bottom && before.right < r.left
                                 : before.bottom <= r.top)
                << "rectangle " << i << " is out of band order";
        }
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                ++covered[y * width + x];
            }
        }
    }
    int wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        wrong += covered[i] != (pixels[i] == k ? 0 : 1) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(outline.size(), static_cast<std::size_t>(height * width / 4))
        << "equal rows are merged into bands";
}

}  // namespace
}  // namespace vestrel
