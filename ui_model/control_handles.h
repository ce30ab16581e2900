// The small interfaces through which the windows' shared behaviour (main_window.h) drives a
// front end's controls: each front end puts its own widgets behind them.
#pragma once

#include <string>

namespace vestrel {

// A progress bar as the window drives it (see LauncherView for the rules).
class BarControl {
public:
    virtual void SetMaximum(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void AddToPosition(int delta) = 0;

protected:
    ~BarControl() = default;
};

// One control as the window drives it: shown or hidden, enabled or not, and its text where it
// has one.
class ControlHandle {
public:
    virtual void SetVisible(bool visible) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetText(const std::string& text) = 0;

protected:
    ~ControlHandle() = default;
};

}  // namespace vestrel
