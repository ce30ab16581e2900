// The windows' layout as plain values: sizes, places, colours, texts and key colours of the
// main window and the options dialog. Both front ends (Qt and Win32) and the art generator
// build their controls from these, so the windows and the pictures cannot drift apart.
#pragma once

#include <cstdint>

namespace vestrel::layout {

struct Size {
    int width;
    int height;
};

struct Rect {
    int left;
    int top;
    int width;
    int height;

    constexpr int Right() const { return left + width; }   // one past the last column
    constexpr int Bottom() const { return top + height; }  // one past the last row
    constexpr bool Contains(int x, int y) const {
        return x >= left && x < Right() && y >= top && y < Bottom();
    }
};

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// --- The main window ----------------------------------------------------------------------

inline constexpr Size kBackgroundSize{800, 599};
// The colour of the background's pixel (0, 0), cut out of the window. The windows read it
// from the picture; this is what the art generator paints.
inline constexpr Rgb kBackgroundKey{0, 255, 0};

// The picture buttons, in their order on the window.
inline constexpr Rect kImgBtn1Rect{686, 485, 96, 99};   // start: a medallion
inline constexpr Rect kImgBtn2Rect{469, 506, 101, 27};  // full check
inline constexpr Rect kImgBtn3Rect{469, 536, 101, 27};  // cancel (exit)
inline constexpr Rect kImgBtn4Rect{768, 15, 20, 20};    // close (the X of the title bar)
inline constexpr Rect kImgBtn5Rect{713, 19, 52, 15};    // settings

// The news page's visible frame; its holder is larger (kNewsHolder, relative to the frame),
// so the browser's edges and scroll bars stay unseen.
inline constexpr Rect kNewsRect{14, 46, 774, 434};
inline constexpr Rect kNewsHolder{-2, -2, 790, 450};
inline constexpr Rgb kNewsFrameColour{0, 0, 0};  // until the page has arrived

inline constexpr Rect kGauge1Rect{128, 531, 318, 5};
inline constexpr Rect kGauge2Rect{128, 546, 318, 5};
inline constexpr Rgb kGauge1Fill{62, 91, 150};
inline constexpr Rgb kGauge2Fill{142, 65, 73};
inline constexpr Rgb kGaugeTrough{0, 0, 0};

// Labels. Label1 and Label2 are sized to their text from their top-left corner; the status
// line and the notice are fixed and centre their text, cutting a longer one at both ends.
inline constexpr int kLabelPixelHeight = 11;
inline constexpr int kNoticePixelHeight = 13;  // bold
inline constexpr int kLabel1Left = 34;
inline constexpr int kLabel1Top = 525;
inline constexpr int kLabel2Left = 34;
inline constexpr int kLabel2Top = 541;
inline constexpr Rect kStatusRect{128, 512, 318, 13};
inline constexpr Rect kNoticeRect{112, 506, 351, 21};
inline constexpr Rgb kCaptionColour{177, 193, 207};
inline constexpr Rgb kStatusColour{94, 127, 143};
inline constexpr Rgb kNoticeColour{255, 0, 0};

inline constexpr char kLabel1Text[] = "File Download";
inline constexpr char kLabel2Text[] = "Total Progress";
inline constexpr char kLoadingText[] = "... Loading ...";
inline constexpr char kNoticeText[] = "SELF-UPDATE IN PROGRESS! PLEASE WAIT!";

// The application title: the caption of every message box and of the taskbar entry.
inline constexpr char kApplicationTitle[] = "VSTL";

// --- The options dialog -------------------------------------------------------------------

inline constexpr Size kOptionsBackgroundSize{200, 250};
inline constexpr Rgb kOptionsBackgroundKey{0, 255, 24};
// The dialog's colour until its picture is painted.
inline constexpr Rgb kOptionsFormColour{0, 0, 0};

inline constexpr int kOptionsFontPixelHeight = 11;
inline constexpr Rgb kOptionsTextColour{202, 202, 202};
inline constexpr Rgb kOptionsListColour{47, 60, 83};
inline constexpr Rgb kOptionsPanelColour{36, 55, 85};
inline constexpr Rgb kOptionsButtonTextColour{232, 232, 232};

inline constexpr Rect kOptionsLabel1Rect{25, 51, 56, 13};   // "Resolution :"
inline constexpr Rect kOptionsLabel2Rect{18, 75, 63, 13};   // "Color quality :"
inline constexpr Rect kOptionsLabel3Rect{17, 99, 64, 13};   // "Refresh rate :"
inline constexpr Rect kOptionsLabel4Rect{22, 163, 27, 13};  // "Loot :"
inline constexpr Rect kOptionsComboBox1Rect{90, 48, 93, 21};
inline constexpr Rect kOptionsComboBox2Rect{90, 72, 93, 21};
inline constexpr Rect kOptionsComboBox3Rect{90, 96, 93, 21};
inline constexpr Rect kOptionsComboBox4Rect{56, 160, 127, 21};
inline constexpr Rect kOptionsPanelRect{90, 121, 93, 37};
// Inside the panel.
inline constexpr Rect kOptionsCheckBox1Rect{3, 2, 15, 17};
inline constexpr Rect kOptionsLabel5Rect{24, 3, 55, 13};  // "Low Details"
inline constexpr Rect kOptionsCheckBox2Rect{3, 19, 15, 17};
inline constexpr Rect kOptionsLabel6Rect{24, 20, 53, 13};  // "Full Screen"
inline constexpr Rect kOptionsApplyRect{38, 210, 59, 25};
inline constexpr Rect kOptionsCancelRect{104, 210, 59, 25};

}  // namespace vestrel::layout
