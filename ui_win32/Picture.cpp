// Picture decoding and drawing: see Picture.h.
#include "Picture.h"

#include <wincodec.h>

#include <algorithm>
#include <utility>

#include "errors.h"

namespace vestrel {

namespace {

// Turns PNG bytes, a resource or ready pixels into a 32-bit bitmap whose memory can be read
// directly, and draws it at the scale of the target. FromResource hands its bytes to FromPng,
// which has WIC decode them into the memory Blank allocated; FromPixels copies into the same kind
// of bitmap. A failed WIC step becomes an Error through Check. COM must be initialised on the
// calling thread before FromPng runs.
void Check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        throw Error(std::string("Cannot decode the picture (") + what + ")");
    }
}

}  // namespace

Picture Picture::FromPng(std::span<const std::uint8_t> png) {
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Put())),
          "factory");
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(stream.Put()), "stream");
    // The stream reads the caller's bytes in place, so they must stay valid until CopyPixels below
    // has finished; the picture itself keeps no reference to them.
    Check(
        stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size())),
        "memory");
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder.Put()),
          "decoder");
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Put()), "frame");
    ComPtr<IWICBitmapSource> converted;
    Check(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, frame.Get(), converted.Put()),
          "format");
    UINT width = 0;
    UINT height = 0;
    Check(converted->GetSize(&width, &height), "size");
    Picture picture = Blank(static_cast<int>(width), static_cast<int>(height));
    const UINT stride = width * 4;
    Check(converted->CopyPixels(nullptr, stride, stride * height,
                                reinterpret_cast<BYTE*>(picture.m_bits)),
          "pixels");
    GdiFlush();
    return picture;
}

// The copy goes by the length of the span, so pixels must hold exactly width * height entries.
Picture Picture::FromPixels(int width, int height, std::span<const std::uint32_t> pixels) {
    Picture picture = Blank(width, height);
    std::copy(pixels.begin(), pixels.end(), picture.m_bits);
    return picture;
}

Picture Picture::Blank(int width, int height) {
    Picture picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // Rows of 32-bit pixels need no padding, which lets Pixel and Row index the memory as y *
    // width + x. The memory lives as long as the bitmap.
    picture.m_bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!picture.m_bitmap) {
        throw Error("Cannot decode the picture (bitmap)");
    }
    picture.m_bits = static_cast<std::uint32_t*>(bits);
    picture.m_width = width;
    picture.m_height = height;
    return picture;
}

Picture Picture::FromResource(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        throw Error("Cannot find the picture resource");
    }
    return FromPng({static_cast<const std::uint8_t*>(data), SizeofResource(module, resource)});
}

const Picture* Picture::Twice() const {
    // The source is emptied before it is called, so it runs at most once: if it gives null or
    // throws, later calls return null and Draw keeps to this picture.
    if (m_twice == nullptr && m_twiceSource) {
        m_twice = std::exchange(m_twiceSource, {})();
    }
    return m_twice.get();
}

void Picture::Draw(HDC dc, int x, int y) const {
    if (Empty()) {
        return;
    }
    XFORM transform{1, 0, 0, 1, 0, 0};
    // A scale counts only in advanced graphics mode and above 1.01; otherwise the picture is
    // copied pixel for pixel.
    const bool scaled = GetGraphicsMode(dc) == GM_ADVANCED && GetWorldTransform(dc, &transform) &&
                        transform.eM11 > 1.01f;
    if (!scaled) {
        UniqueMemoryDc source(CreateCompatibleDC(dc));
        SelectObjectScope select(source.get(), m_bitmap.get());
        BitBlt(dc, x, y, m_width, m_height, source.get(), 0, 0, SRCCOPY);
        return;
    }
    // The larger picture from 150 % on; at exactly 200 % it is copied pixel for pixel.
    const Picture* twice = transform.eM11 >= 1.5f ? Twice() : nullptr;
    // At 125 % this picture is enlarged; at 150 % a 100 pixel wide picture is drawn 150 wide from
    // its 200 pixel twin.
    const Picture& drawn = twice != nullptr ? *twice : *this;
    // At 200 % source and target sizes agree, so HALFTONE's averaging is not wanted; the margins
    // allow for float rounding.
    const bool exact = &drawn != this && transform.eM11 > 1.99f && transform.eM11 < 2.01f;
    UniqueMemoryDc source(CreateCompatibleDC(dc));
    SelectObjectScope select(source.get(), drawn.m_bitmap.get());
    const int oldMode = SetStretchBltMode(dc, exact ? COLORONCOLOR : HALFTONE);
    POINT origin{};
    SetBrushOrgEx(dc, 0, 0, &origin);  // as HALFTONE asks
    StretchBlt(dc, x, y, m_width, m_height, source.get(), 0, 0, drawn.m_width, drawn.m_height,
               SRCCOPY);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    SetStretchBltMode(dc, oldMode);
}

}  // namespace vestrel
