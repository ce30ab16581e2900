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

void TImgBtn::Apply(ButtonFaces::Change change, const TOnMouseEvent& event,
                    const TWMMouse& message) {
    if (!change.counts) {
        return;
    }
    if (change.show) {
        SetPicture(ButtonFaces::PictureOf(*change.show, FPic, FPicUp, FPicDown));
    }
    if (event) {
        event(message);
    }
}

void TImgBtn::MouseEnter(const TWMMouse& message) {
    Apply(m_faces.MouseEnter(), OnMouseEnter, message);
}

void TImgBtn::MouseLeave(const TWMMouse& message) {
    Apply(m_faces.MouseLeave(), OnMouseLeave, message);
}

void TImgBtn::LButtonDown(const TWMMouse& message) {
    Apply(m_faces.LeftPress(), OnMouseDown, message);
}

void TImgBtn::LButtonUp(const TWMMouse& message) {
    Apply(m_faces.LeftRelease(), OnMouseUp, message);
}

}  // namespace vestrel
