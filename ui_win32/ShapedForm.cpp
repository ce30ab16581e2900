// Shaped borderless windows and their window-less controls: see ShapedForm.h.
#include "ShapedForm.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "key_colour_outline.h"

namespace vestrel {

namespace {

// The notifications a control receives when the mouse enters and leaves it.
constexpr UINT kMouseEnterMessage = WM_APP + 0x100;
constexpr UINT kMouseLeaveMessage = WM_APP + 0x101;

// The static local makes the registration run once, however many forms are created. If it fails,
// creating the window fails too and the form's m_hwnd stays null.
void RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // Double clicks come as their own message, as the picture buttons expect.
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = kShapedFormClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

// Positions are cut to 16 bits but keep their sign: during a captured press the cursor may be left
// of or above the control.
TWMMouse MouseRecord(UINT message, WPARAM keys, int x, int y) {
    TWMMouse record;
    record.Msg = message;
    record.Keys = keys;
    record.XPos = static_cast<short>(x);
    record.YPos = static_cast<short>(y);
    return record;
}

// Edges that merely touch do not count: a control ending at 100 does not meet an area that starts
// at 100.
bool Intersects(const layout::Rect& rect, const RECT& area) {
    return rect.left < area.right && rect.Right() > area.left && rect.top < area.bottom &&
           rect.Bottom() > area.top;
}

constexpr int kBaseDpi = 96;
constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED, from Windows 8.1 on

// The dots per inch the window is drawn at: its monitor's for a process aware of each
// monitor's scale (Windows 10 on), else the system's.
int WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows has no such function, and linking to it directly
    // would keep the program from starting there.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : kBaseDpi;
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kBaseDpi;
}

// Rounds towards minus infinity, for a positive divisor. FloorDiv(-96, 144) is -((96 + 143) / 144)
// = -1, where plain division would give 0 and place a point left of the window inside its first
// column.
int FloorDiv(int value, int divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

// --- TGraphicControl ----------------------------------------------------------------------

TGraphicControl::TGraphicControl(TShapedForm& form, layout::Rect rect)
    : m_form(form), m_rect(rect) {
    // The order of construction is the order of painting, and HitTest searches it backwards. The
    // form holds a bare pointer, which the destructor takes out again, so the form must outlive
    // its controls.
    m_form.AddControl(this);
}

TGraphicControl::~TGraphicControl() {
    m_form.RemoveControl(this);
}

// Both the old and the new place are repainted; without the first call the control's image would
// remain where it was.
void TGraphicControl::SetRect(const layout::Rect& rect) {
    Invalidate();
    m_rect = rect;
    Invalidate();
}

void TGraphicControl::SetVisible(bool visible) {
    if (m_visible != visible) {
        m_visible = visible;
        // Goes to the form directly, because Invalidate skips a hidden control and one just hidden
        // would stay on the screen.
        m_form.InvalidateRect(m_rect);
        m_form.ControlStateChanged(this);
    }
}

// A disabled control is passed over by presses, which then reach whatever lies beneath it, but it
// can still be hovered. No repaint is asked for here.
void TGraphicControl::SetEnabled(bool enabled) {
    if (m_enabled != enabled) {
        m_enabled = enabled;
        m_form.ControlStateChanged(this);
    }
}

void TGraphicControl::Invalidate() {
    if (m_visible) {
        m_form.InvalidateRect(m_rect);
    }
}

// --- TShapedForm --------------------------------------------------------------------------

TShapedForm::TShapedForm(const wchar_t* caption, layout::Size size, COLORREF formColour, HWND owner)
    : m_size(size), m_formBrush(CreateSolidBrush(formColour)) {
    RegisterWindowClass();
    // A popup has neither frame nor title bar, so its window and client areas are the same.
    // The parent of a popup is its owner.
    m_hwnd = CreateWindowExW(
        owner == nullptr ? WS_EX_APPWINDOW : 0, kShapedFormClass, caption,
        WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | (owner == nullptr ? WS_MINIMIZEBOX : 0), 0, 0,
        size.width, size.height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_hwnd != nullptr) {
        // Messages sent during creation went to DefWindowProcW. The pointer is stored before the
        // procedure is replaced, so WindowProc finds the form from its first message on.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
        // The window is created at its 96 dpi size and resized here, since its dpi can be asked
        // for only once it exists.
        ApplyDpi(WindowDpi(m_hwnd));
    }
}

TShapedForm::~TShapedForm() {
    if (m_hwnd != nullptr) {
        // DestroyWindow sends further messages. With the pointer cleared, WindowProc passes them
        // to DefWindowProcW instead of to an object whose derived part is already gone.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

void TShapedForm::AddControl(TGraphicControl* control) {
    m_controls.push_back(control);
}

void TShapedForm::RemoveControl(TGraphicControl* control) {
    std::erase(m_controls, control);
    // Hover and capture are dropped along with the list entry, so that no later mouse message
    // reaches a destroyed control. It gets no MouseLeave.
    if (m_hover == control) {
        m_hover = nullptr;
    }
    if (m_captured == control) {
        m_captured = nullptr;
    }
}

void TShapedForm::InvalidateRect(const layout::Rect& rect) {
    RECT area = DeviceRect(rect);
    if (m_dpi != kBaseDpi) {
        InflateRect(&area, 1, 1);  // the pixels a scale that is no whole number shares
    }
    ::InvalidateRect(m_hwnd, &area, FALSE);
}

// Edges are scaled, not sizes, so neighbours still meet without a gap. At 120 dpi a rectangle from
// 5 to 10 becomes 6 to 13 (6.25 and 12.5 rounded), and one starting at 10 also starts at 13.
RECT TShapedForm::DeviceRect(const layout::Rect& rect) const {
    return RECT{MulDiv(rect.left, m_dpi, kBaseDpi), MulDiv(rect.top, m_dpi, kBaseDpi),
                MulDiv(rect.Right(), m_dpi, kBaseDpi), MulDiv(rect.Bottom(), m_dpi, kBaseDpi)};
}

// Gives the layout unit a pixel falls in: at 144 dpi pixel 100 is in unit 66 (9600 / 144 = 66.7).
int TShapedForm::ToLayout(int pixels) const {
    return FloorDiv(pixels * kBaseDpi, m_dpi);
}

void TShapedForm::ApplyDpi(int dpi) {
    m_dpi = dpi > 0 ? dpi : kBaseDpi;
    // The rectangle starts at 0, 0, so its right and bottom are the size in pixels: 800 x 600 at
    // 120 dpi gives 1000 x 750.
    const RECT size = DeviceRect({0, 0, m_size.width, m_size.height});
    SetWindowPos(m_hwnd, nullptr, 0, 0, size.right, size.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TShapedForm::ControlStateChanged(TGraphicControl* control) {
    // A hidden control lets go of a press it holds; the next move works out who is under the
    // cursor, as it always does.
    if (!control->Visible() && m_captured == control) {
        m_captured = nullptr;
        ReleaseCapture();
    }
}

void TShapedForm::ShapeFormFromPicture(SharedPicture picture) {
    if (IsShaped() || picture == nullptr || picture->Empty()) {
        return;
    }
    // Kept after the outline is made: Paint draws it, OnCutOut reads its pixels, and a change of
    // dpi builds the outline from it again.
    m_background = std::move(picture);
    ApplyOutline();
    ::InvalidateRect(m_hwnd, nullptr, FALSE);
}

void TShapedForm::ApplyOutline() {
    if (m_background == nullptr) {
        return;
    }
    // At 200 % the outline of the larger art itself; at other scales the picture's, scaled.
    UniqueRegion region;
    const Picture* twice = m_dpi == 2 * kBaseDpi ? m_background->Twice() : nullptr;
    if (m_dpi == kBaseDpi) {
        region = RegionFromPicture(*m_background);
    } else if (twice != nullptr) {
        region = RegionFromPicture(*twice);
    } else {
        // The region is built from the 100 % picture and its coordinates are multiplied, by 1.5 at
        // 144 dpi for instance.
        const float scale = static_cast<float>(m_dpi) / kBaseDpi;
        const XFORM transform{scale, 0, 0, scale, 0, 0};
        region = RegionFromPicture(*m_background, &transform);
    }
    // The system owns the region once the window has it.
    if (SetWindowRgn(m_hwnd, region.get(), TRUE) != 0) {
        region.release();
    }
}

void TShapedForm::CenterOnMonitor() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return;
    }
    // The work area leaves out the taskbar, and its origin need not be 0, 0 on a second monitor.
    // With a work area from 0 to 1920, a window 800 wide is placed at 560.
    const RECT& work = monitor.rcWork;
    const RECT size = DeviceRect({0, 0, m_size.width, m_size.height});
    const int left = work.left + (work.right - work.left - size.right) / 2;
    const int top = work.top + (work.bottom - work.top - size.bottom) / 2;
    SetWindowPos(m_hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Remembers where in the window it was gripped, in client pixels and not layout units, because
// FormMouseMove adds the difference to screen positions.
void TShapedForm::FormMouseDown(int x, int y) {
    Draging = true;
    X0 = x;
    Y0 = y;
}

void TShapedForm::FormMouseMove(int x, int y) {
    if (!Draging) {
        return;
    }
    // The horizontal move first, then the vertical, each a move of its own.
    RECT window{};
    GetWindowRect(m_hwnd, &window);
    SetWindowPos(m_hwnd, nullptr, window.left + x - X0, window.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read again because the first move changed the left edge. Gripped at 50 with the cursor now
    // at 57, the window goes 7 to the right, which puts the cursor back at 50 in client terms, so
    // X0 needs no update.
    GetWindowRect(m_hwnd, &window);
    SetWindowPos(m_hwnd, nullptr, window.left, window.top + y - Y0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TShapedForm::FormMouseUp(int, int) {
    Draging = false;
}

LRESULT CALLBACK TShapedForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TShapedForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->Dispatch(message, wParam, lParam);
}

LRESULT TShapedForm::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

// Receives what Dispatch does not handle itself, and also WM_ENABLE after Dispatch has dealt with
// it.
LRESULT TShapedForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandling(message, wParam, lParam);
}

// Called by Paint between the background and the controls, with the dc already scaled, so drawing
// here uses layout units.
void TShapedForm::PaintBackground(HDC) {}

LRESULT TShapedForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // Controls are hit in the layout's units; the drag moves by the screen's pixels.
    const int x = ToLayout(GET_X_LPARAM(lParam));
    const int y = ToLayout(GET_Y_LPARAM(lParam));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers everything
        case WM_PAINT:
            Paint();
            return 0;
        case WM_MOUSEMOVE:
            m_pointer = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            MouseMoved(x, y, wParam);
            return 0;
        case WM_MOUSELEAVE:
            // The system's tracking ends with this message, so the flag is cleared for TrackLeave
            // to ask again. A press or a drag in progress keeps its state although the cursor is
            // outside.
            m_trackingLeave = false;
            if (m_captured == nullptr && !Draging) {
                SetHover(nullptr);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            m_pointer = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ButtonPressed(message, x, y, wParam);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            m_pointer = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ButtonReleased(message, x, y, wParam);
            return 0;
        case kDpiChangedMessage: {
            // The window takes the size the system suggests on the new monitor, and its
            // outline and child windows follow.
            m_dpi = LOWORD(wParam) > 0 ? LOWORD(wParam) : kBaseDpi;
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            const RECT size = DeviceRect({0, 0, m_size.width, m_size.height});
            // Only the position comes from the suggested rectangle; the size is the layout's at
            // the new dpi, which must be set before this and before ApplyOutline.
            SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, size.right, size.bottom,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyOutline();
            DpiChanged();
            ::InvalidateRect(m_hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window, or none, has the capture now, so the press is abandoned: with
            // m_clickBegun cleared, no click can follow from it. Taking the capture again while
            // holding it names this same window and changes nothing.
            if (reinterpret_cast<HWND>(lParam) != m_hwnd) {
                if (TGraphicControl* control = std::exchange(m_captured, nullptr)) {
                    control->m_clickBegun = false;
                }
                m_dragCapture = false;
            }
            return 0;
        case WM_ENABLE:
            if (wParam == FALSE) {
                // A disabled window has no control under the cursor.
                if (m_captured != nullptr) {
                    m_captured = nullptr;
                    ReleaseCapture();
                }
                SetHover(nullptr);
            }
            return HandleMessage(message, wParam, lParam);
        default:
            return HandleMessage(message, wParam, lParam);
    }
}

void TShapedForm::Paint() {
    PAINTSTRUCT paint{};
    HDC screen = BeginPaint(m_hwnd, &paint);
    // Painted off screen first, so a control never flickers over the background.
    UniqueMemoryDc memory(CreateCompatibleDC(screen));
    const RECT size = DeviceRect({0, 0, m_size.width, m_size.height});
    UniqueBitmap canvas(CreateCompatibleBitmap(screen, size.right, size.bottom));
    {
        // The scope ends before canvas is destroyed, since GDI cannot delete a bitmap that is
        // still selected into a dc.
        SelectObjectScope select(memory.get(), canvas.get());
        HDC dc = memory.get();
        // Everything is drawn in the layout's units; above 100 % a transform scales it.
        RECT area = paint.rcPaint;
        if (m_dpi != kBaseDpi) {
            // Must come before SetWorldTransform, which fails in the default mode. Picture::Draw
            // also recognises a scaled dc by it.
            SetGraphicsMode(dc, GM_ADVANCED);
            const float scale = static_cast<float>(m_dpi) / kBaseDpi;
            const XFORM transform{scale, 0, 0, scale, 0, 0};
            SetWorldTransform(dc, &transform);
            // Widened to whole layout units so that no control at the edge is missed: at 144 dpi a
            // right edge of 100 pixels becomes 66 + 1 = 67.
            area = RECT{ToLayout(area.left), ToLayout(area.top), ToLayout(area.right) + 1,
                        ToLayout(area.bottom) + 1};
        }
        if (m_background != nullptr) {
            m_background->Draw(dc, 0, 0);
        } else {
            const RECT all{0, 0, m_size.width, m_size.height};
            FillRect(dc, &all, m_formBrush.get());
        }
        PaintBackground(dc);
        for (TGraphicControl* control : m_controls) {
            if (!control->Visible() || !Intersects(control->Rect(), area)) {
                continue;
            }
            // Saved and restored around each control, so that its clipping and whatever else it
            // selects do not carry over to the next.
            const int saved = SaveDC(dc);
            const layout::Rect& r = control->Rect();
            IntersectClipRect(dc, r.left, r.top, r.Right(), r.Bottom());
            control->Paint(dc);
            RestoreDC(dc, saved);
        }
        // The copy below works in pixels; with the scale still set, its source coordinates would
        // be scaled a second time.
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        const RECT& pixels = paint.rcPaint;
        BitBlt(screen, pixels.left, pixels.top, pixels.right - pixels.left,
               pixels.bottom - pixels.top, dc, pixels.left, pixels.top, SRCCOPY);
    }
    EndPaint(m_hwnd, &paint);
    if (!m_painted) {
        // Set before the call, so a paint that happens during FirstPainted does not run it again.
        m_painted = true;
        FirstPainted();
    }
}

// Searches from the last control painted, so the topmost wins where controls overlap. Presses ask
// for enabled controls only; hovering accepts disabled ones.
TGraphicControl* TShapedForm::HitTest(int x, int y, bool enabledOnly) const {
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        TGraphicControl* control = *it;
        if (control->Visible() && (!enabledOnly || control->Enabled()) &&
            control->Rect().Contains(x, y)) {
            return control;
        }
    }
    return nullptr;
}

// The top-left pixel gives the key colour, and every pixel of that colour counts as cut out,
// wherever it lies. Positions are layout units, so the 100 % picture serves at every scale; points
// outside it are not cut out.
bool TShapedForm::OnCutOut(int x, int y) const {
    if (m_background == nullptr || x < 0 || y < 0 || x >= m_background->Width() ||
        y >= m_background->Height()) {
        return false;
    }
    return m_background->Pixel(x, y) == m_background->Pixel(0, 0);
}

void TShapedForm::TrackLeave() {
    if (m_trackingLeave) {
        return;
    }
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hwnd;
    // One request is enough until the leave arrives. If it fails, the flag stays false and the
    // next move tries again.
    m_trackingLeave = TrackMouseEvent(&track) != FALSE;
}

void TShapedForm::SetHover(TGraphicControl* control) {
    if (control == m_hover) {
        return;
    }
    // m_hover changes before the handlers run, so they already find the new state. The old control
    // hears of the leave before the new one hears of the enter.
    TGraphicControl* previous = std::exchange(m_hover, control);
    if (previous != nullptr) {
        previous->MouseLeave(MouseRecord(kMouseLeaveMessage, 0, 0, 0));
    }
    if (control != nullptr) {
        control->MouseEnter(MouseRecord(kMouseEnterMessage, 0, 0, 0));
    }
}

void TShapedForm::MouseMoved(int x, int y, WPARAM) {
    TrackLeave();
    if (Draging) {
        // Nothing is hovered while the window is dragged; the first move after the release finds
        // the control under the cursor again.
        SetHover(nullptr);
        FormMouseMove(m_pointer.x, m_pointer.y);
        return;
    }
    // A control holding the capture is the one under the cursor wherever the cursor is.
    SetHover(m_captured != nullptr ? m_captured : HitTest(x, y, false));
}

void TShapedForm::ButtonPressed(UINT message, int x, int y, WPARAM keys) {
    if (OnCutOut(x, y)) {
        return;  // not part of the window, where the system does not shape input
    }
    if (TGraphicControl* control = HitTest(x, y, true)) {
        // A control takes every press on it; only the left button does anything.
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
            m_captured = control;
            SetCapture(m_hwnd);
            // The second press of a double click takes the capture but begins no click. Press,
            // release, double press, release therefore runs OnClick once, at the first release.
            if (message == WM_LBUTTONDOWN) {
                control->m_clickBegun = true;
                const layout::Rect& r = control->Rect();
                control->LButtonDown(MouseRecord(message, keys, x - r.left, y - r.top));
            }
        }
        return;
    }
    // The form's own surface: hidden and disabled controls count as part of it.
    m_dragCapture = true;
    SetCapture(m_hwnd);
    FormMouseDown(m_pointer.x, m_pointer.y);
}

void TShapedForm::ButtonReleased(UINT message, int x, int y, WPARAM keys) {
    if (message == WM_LBUTTONUP && m_captured != nullptr) {
        // Taken out before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with m_captured
        // still set, its handler would clear m_clickBegun and the click would be lost.
        TGraphicControl* control = std::exchange(m_captured, nullptr);
        ReleaseCapture();
        const layout::Rect& r = control->Rect();
        const bool inside = control->Visible() && r.Contains(x, y);
        // The exchange stands first so that the flag is cleared even when the release is outside
        // the control and nothing is clicked.
        if (std::exchange(control->m_clickBegun, false) && inside && control->OnClick) {
            control->OnClick();
        }
        // Sent for a release outside the control too, with a position that may then be negative or
        // past its size.
        control->LButtonUp(MouseRecord(message, keys, x - r.left, y - r.top));
        TrackLeave();  // a release outside the window: the leave follows
        return;
    }
    if (m_captured != nullptr) {
        return;  // another button's release during a left press
    }
    if (std::exchange(m_dragCapture, false)) {
        ReleaseCapture();
    }
    FormMouseUp(m_pointer.x, m_pointer.y);
}

// The picture must not be empty, as its first row is read. A null transform leaves the coordinates
// in the picture's own pixels.
UniqueRegion RegionFromPicture(const Picture& picture, const XFORM* transform) {
    const int width = picture.Width();
    const int height = picture.Height();
    std::vector<RECT> rects;
    for (const OutlineRect& r : KeyColourOutline(picture.Row(0), width, height, width)) {
        rects.push_back(RECT{r.left, r.top, r.right, r.bottom});
    }

    // ExtCreateRegion wants the header and the rectangles in one block: three rectangles take 32 +
    // 3 * 16 = 80 bytes.
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(rects.size());
    header->nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, width, height};
    std::copy(rects.begin(), rects.end(),
              reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER)));
    // On failure the result is empty, and ApplyOutline then hands the window a null region, which
    // leaves it rectangular.
    return UniqueRegion(ExtCreateRegion(transform, static_cast<DWORD>(data.size()),
                                        reinterpret_cast<const RGNDATA*>(data.data())));
}

}  // namespace vestrel
