// TImgBtn: the launcher's picture button. It shows its normal picture Pic while the mouse is
// away, PicUp while the mouse is over it, and PicDown while the left button, pressed on it, is
// held with the mouse over it. Supported turns the switching and the four events off.
#pragma once

#include <functional>

#include "ShapedForm.h"
#include "button_faces.h"

namespace vestrel {

using TOnMouseEvent = std::function<void(TWMMouse Msg)>;

class TImgBtn final : public TGraphicControl {
public:
    TImgBtn(TShapedForm& form, layout::Rect rect);

    // Writing Pic shows it at once; PicUp and PicDown show at their next transition.
    const SharedPicture& Pic() const { return FPic; }
    void SetPic(SharedPicture picture);
    const SharedPicture& PicUp() const { return FPicUp; }
    void SetPicUp(SharedPicture picture) { FPicUp = std::move(picture); }
    const SharedPicture& PicDown() const { return FPicDown; }
    void SetPicDown(SharedPicture picture) { FPicDown = std::move(picture); }
    bool Supported() const { return m_faces.Supported(); }
    void SetSupported(bool supported) { m_faces.SetSupported(supported); }
    // The picture on screen; a new button shows what it is given here until the mouse
    // first enters it.
    const SharedPicture& Picture() const { return m_picture; }
    void SetPicture(SharedPicture picture);

    bool Entered() const { return m_faces.Entered(); }
    bool Down() const { return m_faces.Down(); }

    TOnMouseEvent OnMouseEnter;
    TOnMouseEvent OnMouseLeave;
    TOnMouseEvent OnMouseDown;
    TOnMouseEvent OnMouseUp;

    void Paint(HDC dc) override;
    void MouseEnter(const TWMMouse& message) override;
    void MouseLeave(const TWMMouse& message) override;
    void LButtonDown(const TWMMouse& message) override;
    void LButtonUp(const TWMMouse& message) override;

private:
    // Shows the change's picture and tells the handler, where the event counts.
    void Apply(ButtonFaces::Change change, const TOnMouseEvent& event, const TWMMouse& message);

    ButtonFaces m_faces;
    SharedPicture FPic;
    SharedPicture FPicDown;
    SharedPicture FPicUp;
    SharedPicture m_picture;  // the displayed picture
};

}  // namespace vestrel
