// TShapedForm: the base of both launcher windows. A borderless window painted in its form
// colour until ShapeFormFromPicture makes a picture its background and cuts out every pixel of
// the picture's (0, 0) colour; dragged by a press on its own surface. It paints and feeds the
// mouse to its window-less controls (TGraphicControl): it works out the control under the
// cursor at every move (hidden controls never count, disabled ones do), tells controls when
// the mouse enters and leaves them, and gives the control a left press lands on the capture
// until the release.
//
// Controls are placed and painted in the layout's units. On a screen scaled above 100 % the
// form paints through a scaling transform into a window of the scaled size (text and shapes
// drawn sharp, pictures from their larger art), cuts its outline at that size, works out the
// mouse in layout units, and follows a move to a monitor of another scale (WM_DPICHANGED).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Handles.h"
#include "Picture.h"
#include "layout.h"

namespace vestrel {

// The window class of both launcher windows.
inline constexpr wchar_t kShapedFormClass[] = L"VestrelShapedForm";

class TShapedForm;

// The mouse message a control receives: the message number, the key flags and the cursor
// position relative to the control. Enter and leave notifications carry no position.
struct TWMMouse {
    UINT Msg = 0;
    WPARAM Keys = 0;
    short XPos = 0;
    short YPos = 0;
    LRESULT Result = 0;
};

// A control without a window of its own: its form paints it, in creation order, and feeds it
// the mouse messages of its area.
class TGraphicControl {
public:
    TGraphicControl(TShapedForm& form, layout::Rect rect);
    virtual ~TGraphicControl();
    TGraphicControl(const TGraphicControl&) = delete;
    TGraphicControl& operator=(const TGraphicControl&) = delete;

    const layout::Rect& Rect() const { return m_rect; }
    void SetRect(const layout::Rect& rect);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Marks the control's area for repainting.
    void Invalidate();

    // Fired when the left button is pressed on the control and released inside it.
    std::function<void()> OnClick;

    virtual void Paint(HDC dc) = 0;
    // The form's notifications and messages; positions are relative to the control.
    virtual void MouseEnter(const TWMMouse&) {}
    virtual void MouseLeave(const TWMMouse&) {}
    virtual void LButtonDown(const TWMMouse&) {}
    virtual void LButtonUp(const TWMMouse&) {}

protected:
    TShapedForm& m_form;

private:
    friend class TShapedForm;
    layout::Rect m_rect;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_clickBegun = false;
};

class TShapedForm {
public:
    // A hidden, borderless window of the given client size, painted in formColour. With an
    // owner it is that window's dialog: it stays above it and has no taskbar button of its own.
    TShapedForm(const wchar_t* caption, layout::Size size, COLORREF formColour,
                HWND owner = nullptr);
    virtual ~TShapedForm();
    TShapedForm(const TShapedForm&) = delete;
    TShapedForm& operator=(const TShapedForm&) = delete;

    HWND Handle() const { return m_hwnd; }
    // The picture becomes the background, and every pixel of its (0, 0) colour is cut out of
    // the window. Runs once; later calls change nothing.
    void ShapeFormFromPicture(SharedPicture picture);
    bool IsShaped() const { return m_background != nullptr; }
    // Moves the window so it is centred in the work area of its monitor.
    void CenterOnMonitor();
    // The dots per inch of the window's monitor (96 at 100 %), and a rectangle of the layout
    // in the window's pixels at that scale (for child windows, which are placed in pixels).
    int Dpi() const { return m_dpi; }
    RECT DeviceRect(const layout::Rect& rect) const;

    // Drag (any button on the form's own surface); positions in the window's pixels.
    bool Draging = false;
    int X0 = 0;
    int Y0 = 0;
    virtual void FormMouseDown(int x, int y);
    virtual void FormMouseMove(int x, int y);
    virtual void FormMouseUp(int x, int y);

    // The control under the cursor, as the form last worked it out (tests and tools).
    TGraphicControl* ControlUnderCursor() const { return m_hover; }

    // Controls register themselves; they are painted and hit in creation order.
    void AddControl(TGraphicControl* control);
    void RemoveControl(TGraphicControl* control);
    void InvalidateRect(const layout::Rect& rect);
    // A control's visibility or enabled state changed: the mouse is worked out again.
    void ControlStateChanged(TGraphicControl* control);

protected:
    // Messages not handled here; the default is DefWindowProc.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Paints over the background before the controls (child windows paint themselves).
    virtual void PaintBackground(HDC dc);
    // The form's first paint has been put on screen.
    virtual void FirstPainted() {}
    // The window's scale changed (it moved to another monitor): child windows are placed
    // again. The form has its new size and outline already.
    virtual void DpiChanged() {}

    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void MouseMoved(int x, int y, WPARAM keys);
    void ButtonPressed(UINT message, int x, int y, WPARAM keys);
    void ButtonReleased(UINT message, int x, int y, WPARAM keys);
    void SetHover(TGraphicControl* control);
    TGraphicControl* HitTest(int x, int y, bool enabledOnly) const;
    void TrackLeave();
    bool OnCutOut(int x, int y) const;
    void ApplyDpi(int dpi);
    void ApplyOutline();
    int ToLayout(int pixels) const;

    HWND m_hwnd = nullptr;
    layout::Size m_size;  // in the layout's units
    int m_dpi = 96;
    POINT m_pointer{};  // where the mouse last was, in the window's pixels (for the drag)
    UniqueBrush m_formBrush;
    SharedPicture m_background;
    std::vector<TGraphicControl*> m_controls;
    TGraphicControl* m_hover = nullptr;
    TGraphicControl* m_captured = nullptr;  // holds the capture from a left press to the release
    bool m_dragCapture = false;
    bool m_trackingLeave = false;
    bool m_painted = false;
};

// The region of a picture without the pixels of its (0, 0) colour, in one pass over the
// pixels: runs of each row, equal neighbouring rows merged into bands; scaled by transform
// where one is given.
UniqueRegion RegionFromPicture(const Picture& picture, const XFORM* transform = nullptr);

}  // namespace vestrel
