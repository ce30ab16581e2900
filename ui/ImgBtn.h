// TImgBtn: the launcher's picture button. It shows a normal, a hover and a pressed picture
// as the mouse moves over it and presses it, and fires clicked() like a push button.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "button_faces.h"

namespace vestrel {

// Message numbers of the records handed to the button's mouse events.
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr unsigned kWmLButtonDblClk = 0x0203;
inline constexpr unsigned kCmMouseEnter = 0xB013;
inline constexpr unsigned kCmMouseLeave = 0xB014;

// Key-state flags of TWMMouse::Keys.
inline constexpr unsigned kMkLButton = 0x0001;
inline constexpr unsigned kMkRButton = 0x0002;
inline constexpr unsigned kMkShift = 0x0004;
inline constexpr unsigned kMkControl = 0x0008;
inline constexpr unsigned kMkMButton = 0x0010;

// A mouse message: its number, the key-state flags, the cursor position relative to the
// control (none for enter and leave) and the result.
struct TWMMouse {
    unsigned Msg = 0;
    unsigned Keys = 0;
    std::int16_t XPos = 0;
    std::int16_t YPos = 0;
    std::intptr_t Result = 0;
};

using TOnMouseEvent = std::function<void(TWMMouse Msg)>;

class ImgBtnMouseRouter;

// A window-less picture button.
//
// Enter and leave follow the rules of the button's container rather than Qt's own enter and
// leave events: at every mouse move over a window the control under the cursor is worked out
// (hidden controls never count, disabled ones do, a disabled window has none); when it
// changes, the previous one is told that the mouse left and the new one that it entered.
// From a left-button press until its release the pressed control holds the capture and
// counts as the control under the cursor wherever the cursor is, so a pressed button gets
// no leave until the release and the next move. The cursor leaving a window outside a
// capture is a leave as well.
//
// A hidden or disabled button takes no press: Qt hands it to the parent, so on a
// TShapedForm the press starts a drag. A disabled button still swaps Pic and PicUp as the
// mouse passes. The button never takes the keyboard focus and sets no cursor.
class TImgBtn : public QWidget {
    Q_OBJECT

public:
    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    // Writing Pic shows it at once and keeps a copy; writing PicUp or PicDown only keeps a
    // copy, shown at the next transition into that state.
    const QPixmap& Pic() const { return FPic; }
    void SetPic(const QPixmap& picture);
    const QPixmap& PicUp() const { return FPicUp; }
    void SetPicUp(const QPixmap& picture);
    const QPixmap& PicDown() const { return FPicDown; }
    void SetPicDown(const QPixmap& picture);

    // The displayed picture, drawn at the top-left corner at its own size.
    const QPixmap& Picture() const { return m_picture; }
    void SetPicture(const QPixmap& picture);

    // Sets up a button as a stored form describes it: each picture goes straight into its
    // own slot and `displayed` is what shows until the first transition that shows a
    // picture (it need not be `pic`).
    void LoadPictures(const QPixmap& displayed, const QPixmap& pic, const QPixmap& picUp,
                      const QPixmap& picDown);

    // Off: no picture switching, no flag changes, none of the four events; clicks remain.
    bool Supported() const { return m_faces.Supported(); }
    void SetSupported(bool supported) { m_faces.SetSupported(supported); }

    bool Entered() const { return m_faces.Entered(); }
    bool Down() const { return m_faces.Down(); }

    const TOnMouseEvent& OnMouseEnter() const { return FOnMouseEnter; }
    void SetOnMouseEnter(TOnMouseEvent handler) { FOnMouseEnter = std::move(handler); }
    const TOnMouseEvent& OnMouseLeave() const { return FOnMouseLeave; }
    void SetOnMouseLeave(TOnMouseEvent handler) { FOnMouseLeave = std::move(handler); }
    const TOnMouseEvent& OnMouseDown() const { return FOnMouseDown; }
    void SetOnMouseDown(TOnMouseEvent handler) { FOnMouseDown = std::move(handler); }
    const TOnMouseEvent& OnMouseUp() const { return FOnMouseUp; }
    void SetOnMouseUp(TOnMouseEvent handler) { FOnMouseUp = std::move(handler); }

    QSize sizeHint() const override;

signals:
    // Left button pressed on the button and released inside it. Emitted inside the release
    // handling, before the hover picture returns and before OnMouseUp.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class ImgBtnMouseRouter;

    void CMMouseEnter();
    void CMMouseLeave();
    void ShowPicture(const QPixmap& picture);
    // Shows the change's picture and tells the handler, where the event counts.
    void Apply(ButtonFaces::Change change, const TOnMouseEvent& handler, const TWMMouse& msg);

    ButtonFaces m_faces;
    TOnMouseEvent FOnMouseEnter;
    TOnMouseEvent FOnMouseLeave;
    TOnMouseEvent FOnMouseDown;
    TOnMouseEvent FOnMouseUp;
    QPixmap FPic;
    QPixmap FPicDown;
    QPixmap FPicUp;

    QPixmap m_picture;
    bool m_clickBegun = false;
};

}  // namespace vestrel
