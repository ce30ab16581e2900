// The run's progress on the taskbar of a Linux desktop: the launcher-entry signal
// ("com.canonical.Unity.LauncherEntry", Update) on the session bus, which KDE Plasma's task
// manager and the common docks read for the application whose desktop entry it names.
#pragma once

#include <QString>

#include "launcher_view.h"

namespace vestrel {

// The installed desktop entry's name, as the signal names the application.
inline constexpr const char* kDesktopEntryUri = "application://vestrel.desktop";

class LauncherEntry {
public:
    // Tells the taskbar; the same state twice sends one signal. Without a session bus (none
    // named in the environment, or none answering) it does nothing: the bus is looked for at
    // the first call, never at start-up.
    void Show(TaskbarState state, int permille);

private:
    bool Connected();

    enum class Bus { kUnknown, kConnected, kAbsent };
    Bus m_bus = Bus::kUnknown;
    TaskbarState m_state = TaskbarState::kNone;
    int m_permille = -1;
};

}  // namespace vestrel
