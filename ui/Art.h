// The launcher's pictures: their resource names and where on the windows they belong. The
// art generator (tools/art) paints the pictures from the same rectangles, so the art and
// the windows' layout cannot drift apart.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>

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

// Key colours: the pictures' pixel (0, 0). The windows read them from the pictures; these
// are what the generator paints.
inline constexpr QRgb kBackgroundKey = 0xff00ff00;         // (0, 255, 0)
inline constexpr QRgb kOptionsBackgroundKey = 0xff00ff18;  // (0, 255, 24)

inline constexpr QSize kBackgroundSize{800, 599};
inline constexpr QSize kOptionsBackgroundSize{200, 250};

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
inline constexpr ButtonArt kImgBtn1{QRect(686, 485, 96, 99), ":/vestrel/imgbtn1_pic.png",
                                    ":/vestrel/imgbtn1_picup.png", ":/vestrel/imgbtn1_picdown.png",
                                    ":/vestrel/imgbtn1_picture.png"};
// Full check.
inline constexpr ButtonArt kImgBtn2{QRect(469, 506, 101, 27), ":/vestrel/imgbtn2_pic.png",
                                    ":/vestrel/imgbtn2_picup.png", ":/vestrel/imgbtn2_picdown.png",
                                    ":/vestrel/imgbtn2_pic.png"};
// Cancel (exit).
inline constexpr ButtonArt kImgBtn3{QRect(469, 536, 101, 27), ":/vestrel/imgbtn3_pic.png",
                                    ":/vestrel/imgbtn3_picup.png", ":/vestrel/imgbtn3_picdown.png",
                                    ":/vestrel/imgbtn3_pic.png"};
// Close (the X of the title bar).
inline constexpr ButtonArt kImgBtn4{QRect(768, 15, 20, 20), ":/vestrel/imgbtn4_pic.png",
                                    ":/vestrel/imgbtn4_picup.png", ":/vestrel/imgbtn4_picdown.png",
                                    ":/vestrel/imgbtn4_pic.png"};
// Settings.
inline constexpr ButtonArt kImgBtn5{QRect(713, 19, 52, 15), ":/vestrel/imgbtn5_pic.png",
                                    ":/vestrel/imgbtn5_picup.png", ":/vestrel/imgbtn5_picdown.png",
                                    ":/vestrel/imgbtn5_pic.png"};

inline constexpr const ButtonArt* kButtons[] = {&kImgBtn1, &kImgBtn2, &kImgBtn3, &kImgBtn4,
                                                &kImgBtn5};

// Places of the main window's other parts that the background is painted around.
inline constexpr QRect kNewsRect{14, 46, 774, 434};
inline constexpr QRect kGauge1Rect{128, 531, 318, 5};
inline constexpr QRect kGauge2Rect{128, 546, 318, 5};
inline constexpr QRect kStatusRect{128, 512, 318, 13};

// Places on the options dialog that its background is painted around.
inline constexpr QRect kOptionsPanelRect{90, 121, 93, 37};
inline constexpr QRect kOptionsApplyRect{38, 210, 59, 25};
inline constexpr QRect kOptionsCancelRect{104, 210, 59, 25};

// A picture from the compiled-in resources; a null image when the name is unknown.
QImage LoadImage(const char* name);
QPixmap LoadPixmap(const char* name);

// The program icon with every size of kIcons.
QIcon ProgramIcon();

// Gives `button` its place and its pictures as the main window describes it.
void LoadButton(TImgBtn& button, const ButtonArt& art);

}  // namespace art
}  // namespace vestrel
