// The run's progress on the window's taskbar button, through the taskbar's progress interface
// (ITaskbarList3): a normal bar while a run goes, the error state when it left files out of
// date, nothing otherwise. Where the system has no such taskbar every call does nothing.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "Handles.h"
#include "launcher_view.h"

namespace vestrel {

class TaskbarProgress {
public:
    // window: the one whose button shows the progress. list: the taskbar to tell, taken over
    // (tests pass a stand-in); without one the system's is made at the first call, on the
    // calling thread, which has COM initialised: never at start-up.
    explicit TaskbarProgress(HWND window, ITaskbarList3* list = nullptr);
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // The same state twice tells the taskbar once.
    void Show(TaskbarState state, int permille);

private:
    bool Available();

    HWND m_window;
    ComPtr<ITaskbarList3> m_list;
    bool m_looked = false;
    TaskbarState m_state = TaskbarState::kNone;
    int m_permille = -1;
};

}  // namespace vestrel
