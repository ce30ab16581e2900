// The Win32 controls behind the shared window behaviour's ControlHandle: a window-less
// control (a picture button, a label, whose text it also sets) and a child window (a panel).
#pragma once

#include <windows.h>

#include <string>

#include "Label.h"
#include "ShapedForm.h"
#include "WinText.h"
#include "control_handles.h"

namespace vestrel {

class GraphicControlHandle final : public ControlHandle {
public:
    explicit GraphicControlHandle(TGraphicControl& control) : m_control(control) {}
    explicit GraphicControlHandle(TLabel& label) : m_control(label), m_label(&label) {}

    void SetVisible(bool visible) override { m_control.SetVisible(visible); }
    void SetEnabled(bool enabled) override { m_control.SetEnabled(enabled); }
    void SetText(const std::string& text) override {
        if (m_label != nullptr) {
            m_label->SetText(Widen(text));
        }
    }

private:
    TGraphicControl& m_control;
    TLabel* m_label = nullptr;
};

class ChildWindowHandle final : public ControlHandle {
public:
    explicit ChildWindowHandle(HWND window) : m_window(window) {}

    void SetVisible(bool visible) override { ShowWindow(m_window, visible ? SW_SHOW : SW_HIDE); }
    void SetEnabled(bool enabled) override { EnableWindow(m_window, enabled ? TRUE : FALSE); }
    void SetText(const std::string& /*text*/) override {}

private:
    HWND m_window;
};

}  // namespace vestrel
