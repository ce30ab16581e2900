// The black panel: see Panel.h.
#include "Panel.h"

namespace vestrel {

// Creates a black child window at a rectangle in the parent's client coordinates, registering its
// window class on the first call. The result is null when creation fails.
HWND MakePanel(HWND parent, const layout::Rect& rect, bool visible) {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // The default procedure erases with the class brush, which is all the painting a panel
        // needs.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = L"VestrelPanel";
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
    return CreateWindowExW(
        0, L"VestrelPanel", L"",
        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), rect.left,
        rect.top, rect.width, rect.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace vestrel
