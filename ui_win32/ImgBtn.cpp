// The picture button: see ImgBtn.h.
#include "ImgBtn.h"

namespace vestrel {

// Swaps a button's picture as the mouse enters, leaves, presses and releases, then raises the
// matching event. FEntered and FDown record the mouse state from which the handlers choose the
// picture. An unsupported button returns before touching either flag.
TImgBtn::TImgBtn(TShapedForm& form, layout::Rect rect) : TGraphicControl(form, rect) {}

void TImgBtn::SetPic(SharedPicture picture) {
    // Shows a copy of the shared pointer first, since the next line moves the parameter away.
    SetPicture(picture);
    FPic = std::move(picture);
}

void TImgBtn::SetPicture(SharedPicture picture) {
    m_picture = std::move(picture);
    Invalidate();
}

void TImgBtn::Paint(HDC dc) {
    if (m_picture != nullptr) {
        m_picture->Draw(dc, Rect().left, Rect().top);
    }
}

void TImgBtn::Fire(const TOnMouseEvent& event, const TWMMouse& message) {
    if (event) {
        event(message);
    }
}

void TImgBtn::MouseEnter(const TWMMouse& message) {
    if (!FSupported) {
        return;
    }
    FEntered = true;
    // Coming back with the button still held shows the pressed picture again.
    SetPicture(FDown ? FPicDown : FPicUp);
    Fire(OnMouseEnter, message);
}

void TImgBtn::MouseLeave(const TWMMouse& message) {
    if (!FSupported) {
        return;
    }
    FEntered = false;
    SetPicture(FPic);
    Fire(OnMouseLeave, message);
}

void TImgBtn::LButtonDown(const TWMMouse& message) {
    if (!FSupported) {
        return;
    }
    FDown = true;
    // The picture changes only under the mouse; FDown is recorded regardless, for the next
    // MouseEnter.
    if (FEntered) {
        SetPicture(FPicDown);
    }
    Fire(OnMouseDown, message);
}

void TImgBtn::LButtonUp(const TWMMouse& message) {
    if (!FSupported) {
        return;
    }
    FDown = false;
    if (FEntered) {
        SetPicture(FPicUp);
    }
    Fire(OnMouseUp, message);
}

}  // namespace vestrel
