// The main window's controls: see MainControls.h.
#include "MainControls.h"

#include "Art.h"
#include "WinText.h"

namespace vestrel {

namespace {

// A button with the pictures it shows first; hidden, with none yet (see LoadLaterPictures).
std::unique_ptr<TImgBtn> MakeButton(TShapedForm& form, const art::ButtonArt& art, bool shown) {
    auto button = std::make_unique<TImgBtn>(form, art.rect);
    if (shown) {
        button->SetPic(art::LoadPicture(art.pic));
        button->SetPicture(art::LoadPicture(art.picture));  // shown until the mouse first enters
    } else {
        button->SetVisible(false);
    }
    button->SetSupported(true);
    return button;
}

// The pictures MakeButton left out.
void LoadButtonPictures(TImgBtn& button, const art::ButtonArt& art, bool shown) {
    if (!shown) {
        button.SetPic(art::LoadPicture(art.pic));
        button.SetPicture(art::LoadPicture(art.picture));
    }
    button.SetPicUp(art::LoadPicture(art.picUp));
    button.SetPicDown(art::LoadPicture(art.picDown));
}

}  // namespace

UniqueFont MakeWindowFont(int pixelHeight, bool bold, const wchar_t* face) {
    // A negative height asks for the character height without the internal leading; a positive one
    // would mean the whole cell and give smaller letters.
    return UniqueFont(CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                  FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face));
}

MainControls::MainControls(TShapedForm& form)
    : font(MakeWindowFont(layout::kLabelPixelHeight)),
      noticeFont(MakeWindowFont(layout::kNoticePixelHeight, true)),
      background(art::LoadPicture(art::kBackground)) {
    Gauge1 = std::make_unique<TGauge>(form, layout::kGauge1Rect, layout::kGauge1Fill);
    Gauge2 = std::make_unique<TGauge>(form, layout::kGauge2Rect, layout::kGauge2Fill);
    Label1 = std::make_unique<TLabel>(
        form, layout::Rect{layout::kLabel1Left, layout::kLabel1Top, 0, 0},
        Widen(layout::kLabel1Text), font.get(), layout::kCaptionColour, false);
    Label1->SizeToText();
    Label2 = std::make_unique<TLabel>(
        form, layout::Rect{layout::kLabel2Left, layout::kLabel2Top, 0, 0},
        Widen(layout::kLabel2Text), font.get(), layout::kCaptionColour, false);
    Label2->SizeToText();
    Label3 = std::make_unique<TLabel>(form, layout::kStatusRect, Widen(layout::kLoadingText),
                                      font.get(), layout::kStatusColour, true);
    ImgBtn1 = MakeButton(form, art::kImgBtn1, false);
    ImgBtn2 = MakeButton(form, art::kImgBtn2, true);
    ImgBtn3 = MakeButton(form, art::kImgBtn3, true);
    ImgBtn4 = MakeButton(form, art::kImgBtn4, true);
    ImgBtn5 = MakeButton(form, art::kImgBtn5, true);
    Label5 = std::make_unique<TLabel>(form, layout::kNoticeRect, Widen(layout::kNoticeText),
                                      noticeFont.get(), layout::kNoticeColour, true);
    Label5->SetVisible(false);
}

void MainControls::LoadLaterPictures() {
    LoadButtonPictures(*ImgBtn1, art::kImgBtn1, false);
    LoadButtonPictures(*ImgBtn2, art::kImgBtn2, true);
    LoadButtonPictures(*ImgBtn3, art::kImgBtn3, true);
    LoadButtonPictures(*ImgBtn4, art::kImgBtn4, true);
    LoadButtonPictures(*ImgBtn5, art::kImgBtn5, true);
}

}  // namespace vestrel
