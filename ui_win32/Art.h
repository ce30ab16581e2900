// The launcher's pictures on Windows: PNG resources of the executable (resources/win32/art.rc)
// decoded with WIC, and where on the windows they belong (ui_model/layout.h).
#pragma once

#include "Picture.h"
#include "layout.h"

namespace vestrel::art {

// A layout colour as the system's colour value.
constexpr COLORREF ToColorRef(layout::Rgb c) {
    return RGB(c.red, c.green, c.blue);
}

inline constexpr wchar_t kBackground[] = L"BACKGROUND";
inline constexpr wchar_t kOptionsBackground[] = L"OPTIONS_BACKGROUND";

// One picture button: its place on the main window and its pictures. `picture` is what the
// button shows until the mouse first enters it.
struct ButtonArt {
    layout::Rect rect;
    const wchar_t* pic;
    const wchar_t* picUp;
    const wchar_t* picDown;
    const wchar_t* picture;
};

inline constexpr ButtonArt kImgBtn1{layout::kImgBtn1Rect, L"IMGBTN1_PIC", L"IMGBTN1_PICUP",
                                    L"IMGBTN1_PICDOWN", L"IMGBTN1_PICTURE"};
inline constexpr ButtonArt kImgBtn2{layout::kImgBtn2Rect, L"IMGBTN2_PIC", L"IMGBTN2_PICUP",
                                    L"IMGBTN2_PICDOWN", L"IMGBTN2_PIC"};
inline constexpr ButtonArt kImgBtn3{layout::kImgBtn3Rect, L"IMGBTN3_PIC", L"IMGBTN3_PICUP",
                                    L"IMGBTN3_PICDOWN", L"IMGBTN3_PIC"};
inline constexpr ButtonArt kImgBtn4{layout::kImgBtn4Rect, L"IMGBTN4_PIC", L"IMGBTN4_PICUP",
                                    L"IMGBTN4_PICDOWN", L"IMGBTN4_PIC"};
inline constexpr ButtonArt kImgBtn5{layout::kImgBtn5Rect, L"IMGBTN5_PIC", L"IMGBTN5_PICUP",
                                    L"IMGBTN5_PICDOWN", L"IMGBTN5_PIC"};

// A picture of the executable's resources, decoded once and shared, with its art for screens
// at 200 % (the resource of its name followed by "_2X") where there is one. Throws Error when
// it is missing or unreadable.
SharedPicture LoadPicture(const wchar_t* name);

}  // namespace vestrel::art
