// The outline of a picture-shaped window: every pixel whose colour differs from the picture's
// key colour (its pixel (0, 0)), as rectangles. Both front ends cut their windows with it, the
// Qt one as a QRegion, the Win32 one as an HRGN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestrel {

// Columns left to right - 1, rows top to bottom - 1.
struct OutlineRect {
    int left;
    int top;
    int right;
    int bottom;

    friend constexpr bool operator==(const OutlineRect&, const OutlineRect&) = default;
};

// The rectangles covering exactly the pixels that differ from pixel (0, 0), in one pass: each
// row's runs of kept pixels, and a row whose runs equal those of the row above extends that
// band in place of adding rectangles. The result is banded (ordered by top, then left; the
// rectangles of a band share their rows), the form both systems' regions keep. A key-coloured
// pixel inside the drawing is left out too (no flood fill). Only the low 24 bits of a pixel
// (red, green, blue) count. `pixels` holds `height` rows of `width` pixels, each row `stride`
// pixels after the one before; an empty picture gives no rectangles.
std::vector<OutlineRect> KeyColourOutline(const std::uint32_t* pixels, int width, int height,
                                          std::ptrdiff_t stride);

}  // namespace vestrel
