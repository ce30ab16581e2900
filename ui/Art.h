// The launcher's pictures: their resource names and where on the windows they belong, as Qt
// values built from the shared layout (ui_model/layout.h). The art generator (tools/art)
// paints the pictures from the same rectangles, so the art and the windows' layout cannot
// drift apart.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>

#include "layout.h"

namespace vestrel {

class TImgBtn;

namespace art {

inline constexpr char kBackground[] = ":/vestrel/background.png";
inline constexpr char kOptionsBackground[] = ":/vestrel/options_background.png";

// The program icon, at the sizes desktops ask for; the first is the largest.
struct IconArt {
    int size;
    const char* name;
};
inline constexpr IconArt kIcons[] = {{256, ":/vestrel/icon.png"},   {128, ":/vestrel/icon_128.png"},
                                     {64, ":/vestrel/icon_64.png"}, {48, ":/vestrel/icon_48.png"},
                                     {32, ":/vestrel/icon_32.png"}, {16, ":/vestrel/icon_16.png"}};

constexpr QRect ToQRect(layout::Rect r) {
    return QRect(r.left, r.top, r.width, r.height);
}
constexpr QSize ToQSize(layout::Size s) {
    return QSize(s.width, s.height);
}
constexpr QRgb ToQRgb(layout::Rgb c) {
    return 0xff000000u | (QRgb(c.red) << 16) | (QRgb(c.green) << 8) | QRgb(c.blue);
}
inline QColor ToQColor(layout::Rgb c) {
    return QColor(c.red, c.green, c.blue);
}

// Key colours: the pictures' pixel (0, 0). The windows read them from the pictures; these
// are what the generator paints.
inline constexpr QRgb kBackgroundKey = ToQRgb(layout::kBackgroundKey);
inline constexpr QRgb kOptionsBackgroundKey = ToQRgb(layout::kOptionsBackgroundKey);

inline constexpr QSize kBackgroundSize = ToQSize(layout::kBackgroundSize);
inline constexpr QSize kOptionsBackgroundSize = ToQSize(layout::kOptionsBackgroundSize);

// One picture button: its place on the main window and its pictures. `picture` is what the
// button shows until the mouse first enters it.
struct ButtonArt {
    QRect rect;
    const char* pic;
    const char* picUp;
    const char* picDown;
    const char* picture;
};

// Start: a medallion; the background shows it in grey where the hidden button lies.
inline constexpr ButtonArt kImgBtn1{ToQRect(layout::kImgBtn1Rect), ":/vestrel/imgbtn1_pic.png",
                                    ":/vestrel/imgbtn1_picup.png", ":/vestrel/imgbtn1_picdown.png",
                                    ":/vestrel/imgbtn1_picture.png"};
// Full check.
inline constexpr ButtonArt kImgBtn2{ToQRect(layout::kImgBtn2Rect), ":/vestrel/imgbtn2_pic.png",
                                    ":/vestrel/imgbtn2_picup.png", ":/vestrel/imgbtn2_picdown.png",
                                    ":/vestrel/imgbtn2_pic.png"};
// Cancel (exit).
inline constexpr ButtonArt kImgBtn3{ToQRect(layout::kImgBtn3Rect), ":/vestrel/imgbtn3_pic.png",
                                    ":/vestrel/imgbtn3_picup.png", ":/vestrel/imgbtn3_picdown.png",
                                    ":/vestrel/imgbtn3_pic.png"};
// Close (the X of the title bar).
inline constexpr ButtonArt kImgBtn4{ToQRect(layout::kImgBtn4Rect), ":/vestrel/imgbtn4_pic.png",
                                    ":/vestrel/imgbtn4_picup.png", ":/vestrel/imgbtn4_picdown.png",
                                    ":/vestrel/imgbtn4_pic.png"};
// Settings.
inline constexpr ButtonArt kImgBtn5{ToQRect(layout::kImgBtn5Rect), ":/vestrel/imgbtn5_pic.png",
                                    ":/vestrel/imgbtn5_picup.png", ":/vestrel/imgbtn5_picdown.png",
                                    ":/vestrel/imgbtn5_pic.png"};

inline constexpr const ButtonArt* kButtons[] = {&kImgBtn1, &kImgBtn2, &kImgBtn3, &kImgBtn4,
                                                &kImgBtn5};

// Starts decoding the main window's pictures (its background, its buttons') on a thread of
// their own; LoadImage then takes them from there, waiting for them if need be. Called first
// thing in the program, so that the decoding runs while the application starts up: it was a
// fifth of the time to the first frame. DropPreloadedArt lets the decoded copies go.
void PreloadMainWindowArt();
void DropPreloadedArt();

// Places of the main window's other parts that the background is painted around.
inline constexpr QRect kNewsRect = ToQRect(layout::kNewsRect);
inline constexpr QRect kGauge1Rect = ToQRect(layout::kGauge1Rect);
inline constexpr QRect kGauge2Rect = ToQRect(layout::kGauge2Rect);
inline constexpr QRect kStatusRect = ToQRect(layout::kStatusRect);

// Places on the options dialog that its background is painted around.
inline constexpr QRect kOptionsPanelRect = ToQRect(layout::kOptionsPanelRect);
inline constexpr QRect kOptionsApplyRect = ToQRect(layout::kOptionsApplyRect);
inline constexpr QRect kOptionsCancelRect = ToQRect(layout::kOptionsCancelRect);

// A picture from the compiled-in resources; a null image when the name is unknown.
QImage LoadImage(const char* name);
QPixmap LoadPixmap(const char* name);

// The program icon with every size of kIcons.
QIcon ProgramIcon();

// Gives `button` its place and its pictures as the main window describes it.
void LoadButton(TImgBtn& button, const ButtonArt& art);

}  // namespace art
}  // namespace vestrel
