// The error report: see ErrorReport.h.
#include "ErrorReport.h"

#include "WinText.h"
#include "layout.h"

namespace vestrel {

std::string ErrorReportText(const std::string& message) {
    if (message.empty() || message.back() == '.') {
        return message;
    }
    return message + '.';
}

void ShowErrorReport(const std::exception_ptr& error, HWND owner) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    MessageBoxW(owner, Widen(ErrorReportText(text)).c_str(),
                Widen(layout::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

void ShowMessageBox(HWND owner, const std::string& text) {
    // Every message tells of something that went wrong (a download, the archive support, a
    // refused list): a box without an icon looked like a plain notice beside the error report.
    MessageBoxW(owner, Widen(text).c_str(), Widen(layout::kApplicationTitle).c_str(),
                MB_OK | MB_ICONWARNING);
}

bool Guarded(const std::function<void()>& handler, HWND owner) {
    try {
        handler();
        return true;
    } catch (...) {
        ShowErrorReport(std::current_exception(), owner);
        return false;
    }
}

}  // namespace vestrel
