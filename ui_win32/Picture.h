// A picture of the windows: a PNG decoded with WIC into a 32-bit top-down bitmap, with its
// pixels at hand for the window outline and the tests; with, where the art has one, the same
// picture at twice the size for screens scaled above 100 %.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "Handles.h"

namespace vestrel {

class Picture {
public:
    Picture() = default;
    // Decodes a PNG; throws Error when WIC cannot read it.
    static Picture FromPng(std::span<const std::uint8_t> png);
    // A PNG kept in the executable as an RCDATA resource of that name; throws Error when the
    // resource is missing or unreadable.
    static Picture FromResource(const wchar_t* name);
    // A picture of the given pixels (0x00RRGGBB, rows top to bottom).
    static Picture FromPixels(int width, int height, std::span<const std::uint32_t> pixels);

    bool Empty() const { return m_bitmap == nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The colour of one pixel as 0x00RRGGBB.
    std::uint32_t Pixel(int x, int y) const {
        return m_bits[static_cast<std::size_t>(y) * m_width + x] & 0x00ffffffu;
    }
    const std::uint32_t* Row(int y) const { return m_bits + static_cast<std::size_t>(y) * m_width; }
    HBITMAP Bitmap() const { return m_bitmap.get(); }

    // The same picture at twice the size, or null. Decoded at the first call, on the UI thread:
    // only screens scaled to 150 % and more ask for it, and decoding the larger background
    // with the rest held the first frame back at every scale (four times the pixels).
    const Picture* Twice() const;
    void SetTwice(std::function<std::shared_ptr<const Picture>()> source) {
        m_twiceSource = std::move(source);
    }

    // Draws the picture at its own size (in the dc's logical units) with its top-left corner
    // at (x, y). Through a scaling transform the larger picture is drawn where there is one,
    // so that each of its pixels lands on one of the screen's at 200 %.
    void Draw(HDC dc, int x, int y) const;

private:
    static Picture Blank(int width, int height);

    int m_width = 0;
    int m_height = 0;
    std::uint32_t* m_bits = nullptr;  // owned by m_bitmap
    UniqueBitmap m_bitmap;
    mutable std::function<std::shared_ptr<const Picture>()> m_twiceSource;
    mutable std::shared_ptr<const Picture> m_twice;  // from m_twiceSource, once asked for
};

// Pictures are never changed once decoded; controls share them.
using SharedPicture = std::shared_ptr<const Picture>;

}  // namespace vestrel
