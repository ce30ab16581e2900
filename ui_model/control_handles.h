// The small interfaces through which the windows' shared behaviour (main_window.h) drives a
// front end's controls: each front end puts its own widgets behind them.
#pragma once

#include <string>

#include "gauge_model.h"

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

// A bar that keeps its arithmetic in a GaugeModel and is drawn again only when the drawn bar
// changes: each front end's bar adds its drawing.
class ModelBar : public BarControl {
public:
    void SetMaximum(int maximum) final;  // throws Error for a negative maximum, changing nothing
    void SetPosition(int position) final;
    void AddToPosition(int delta) final;
    const GaugeModel& Model() const { return m_model; }

protected:
    ~ModelBar() = default;
    // The drawn bar changed: paint it again.
    virtual void Redraw() = 0;

private:
    GaugeModel m_model;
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
