// The main window's window-less controls (bars, labels, picture buttons) and their fonts,
// made on a form in the order they are painted, with their pictures, places and colours.
// The main window adds the engine; the windows' own tests use them alone.
#pragma once

#include <memory>

#include "Gauge.h"
#include "ImgBtn.h"
#include "Label.h"

namespace vestrel {

// "Segoe UI" (the system substitutes a face where it is missing), at a pixel height.
UniqueFont MakeWindowFont(int pixelHeight, bool bold = false, const wchar_t* face = L"Segoe UI");

struct MainControls {
    explicit MainControls(TShapedForm& form);
    // The pictures the first frame does not show: the buttons' hover and pressed pictures and
    // the hidden start button's. Decoding them (under Wine about 1.5 ms each) held the first
    // frame back; the window loads them once it has been painted, before it handles input.
    void LoadLaterPictures();

    UniqueFont font;
    UniqueFont noticeFont;
    SharedPicture background;  // Image1's picture
    std::unique_ptr<TGauge> Gauge1;
    std::unique_ptr<TGauge> Gauge2;
    std::unique_ptr<TLabel> Label1;
    std::unique_ptr<TLabel> Label2;
    std::unique_ptr<TLabel> Label3;
    std::unique_ptr<TImgBtn> ImgBtn1;
    std::unique_ptr<TImgBtn> ImgBtn2;
    std::unique_ptr<TImgBtn> ImgBtn3;
    std::unique_ptr<TImgBtn> ImgBtn4;
    std::unique_ptr<TImgBtn> ImgBtn5;
    std::unique_ptr<TLabel> Label5;
};

}  // namespace vestrel
