// The key-colour outline: see key_colour_outline.h.
#include "key_colour_outline.h"

#include <utility>

namespace vestrel {

std::vector<OutlineRect> KeyColourOutline(const std::uint32_t* pixels, int width, int height,
                                          std::ptrdiff_t stride) {
    std::vector<OutlineRect> rects;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return rects;
    }
    constexpr std::uint32_t kColour = 0x00ffffffu;
    const std::uint32_t key = pixels[0] & kColour;
    std::vector<std::pair<int, int>> band;  // [left, right) of the runs of the band being built
    std::vector<std::pair<int, int>> row;
    int bandTop = 0;
    const auto closeBand = [&](int bottom) {
        for (const auto& [left, right] : band) {
            rects.push_back(OutlineRect{left, bandTop, right, bottom});
        }
    };
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* line = pixels + y * stride;
        row.clear();
        for (int x = 0; x < width;) {
            while (x < width && (line[x] & kColour) == key) {
                ++x;
            }
            const int left = x;
            while (x < width && (line[x] & kColour) != key) {
                ++x;
            }
            if (x > left) {
                row.emplace_back(left, x);
            }
        }
        if (y == 0 || row != band) {
            closeBand(y);
            band.swap(row);
            bandTop = y;
        }
    }
    closeBand(height);
    return rects;
}

}  // namespace vestrel
