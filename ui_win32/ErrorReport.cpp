// The error report: see ErrorReport.h.
#include "ErrorReport.h"

#include "WinText.h"
#include "error_text.h"
#include "layout.h"

namespace vestrel {

void ShowErrorReport(const std::exception_ptr& error, HWND owner) {
    MessageBoxW(owner, Widen(ErrorReportTextOf(error)).c_str(),
                Widen(layout::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

void ShowMessageBox(HWND owner, const std::string& text) {
    // Every message tells of something that went wrong (a download, the archive support, a
    // refused list): a box without an icon looked like a plain notice beside the error report.
    MessageBoxW(owner, Widen(text).c_str(), Widen(layout::kApplicationTitle).c_str(),
                MB_OK | MB_ICONWARNING);
}

bool Guarded(const std::function<void()>& handler, HWND owner) {
    return RunReportingErrors(
        handler, [owner](const std::exception_ptr& error) { ShowErrorReport(error, owner); });
}

}  // namespace vestrel
