// The run's progress on the taskbar button: see Taskbar.h.
#include "Taskbar.h"

#include <algorithm>

namespace vestrel {

TaskbarProgress::TaskbarProgress(HWND window, ITaskbarList3* list) : m_window(window) {
    if (list != nullptr) {
        *m_list.Put() = list;
        m_looked = true;
    }
}

bool TaskbarProgress::Available() {
    if (!m_looked) {
        m_looked = true;
        ComPtr<ITaskbarList3> list;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void**>(list.Put()))) &&
            list && SUCCEEDED(list->HrInit())) {
            m_list = std::move(list);
        }
    }
    return static_cast<bool>(m_list);
}

void TaskbarProgress::Show(TaskbarState state, int permille) {
    permille = state == TaskbarState::kNone ? 0 : std::clamp(permille, 0, 1000);
    if ((state == m_state && permille == m_permille) || !Available()) {
        return;
    }
    // A failing call (no button yet, a taskbar that ignores it) changes nothing: the button
    // merely shows less.
    if (state != m_state || m_permille < 0) {
        const TBPFLAG flag = state == TaskbarState::kNormal  ? TBPF_NORMAL
                             : state == TaskbarState::kError ? TBPF_ERROR
                                                             : TBPF_NOPROGRESS;
        m_list->SetProgressState(m_window, flag);
    }
    if (state != TaskbarState::kNone) {
        m_list->SetProgressValue(m_window, static_cast<ULONGLONG>(permille), 1000);
    }
    m_state = state;
    m_permille = permille;
}

}  // namespace vestrel
