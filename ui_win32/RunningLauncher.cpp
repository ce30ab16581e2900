// The launcher running in a game folder: see RunningLauncher.h.
#include "RunningLauncher.h"

#include <windows.h>

#include <system_error>

#include "ShapedForm.h"
#include "windows_support.h"

namespace vestrel {

namespace {

// The folder of the program a window's process runs, empty when it cannot be told.
std::filesystem::path ProgramFolderOf(HWND window) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    WinHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.Valid()) {
        return {};
    }
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process.Get(), 0, image, &length)) {
        return {};
    }
    return std::filesystem::path(std::wstring(image, length)).parent_path();
}

struct Search {
    std::filesystem::path folder;
    HWND found = nullptr;
};

BOOL CALLBACK Consider(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t className[64];
    // The main window: of the launchers' class, owned by nobody (the dialog is owned by it).
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (::GetClassNameW(window, className, 64) == 0 ||
        std::wstring_view(className) != kShapedFormClass ||
        ::GetWindow(window, GW_OWNER) != nullptr || processId == ::GetCurrentProcessId()) {
        return TRUE;
    }
    std::error_code error;
    const std::filesystem::path folder = ProgramFolderOf(window);
    if (!folder.empty() && std::filesystem::equivalent(folder, search.folder, error)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool BringRunningLauncherToFront(const std::filesystem::path& folder) {
    Search search{folder};
    ::EnumWindows(&Consider, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return false;
    }
    if (::IsIconic(search.found)) {
        ::ShowWindow(search.found, SW_RESTORE);
    }
    // The options dialog, while the main window waits for it; else the main window itself.
    HWND front = ::GetLastActivePopup(search.found);
    if (!::IsWindowVisible(front)) {
        front = search.found;
    }
    ::SetForegroundWindow(front);
    ::BringWindowToTop(front);
    return true;
}

}  // namespace vestrel
