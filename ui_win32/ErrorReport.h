// The error report: a message box titled with the application's title, the error icon, and
// the error's text with a full stop added where it lacks one. Every handler runs inside
// Guarded, so no exception leaves a window procedure.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace vestrel {

void ShowErrorReport(const std::exception_ptr& error, HWND owner);
// Modal box with the text, the warning icon and an OK button, titled with the application's
// title.
void ShowMessageBox(HWND owner, const std::string& text);

// Runs the handler; an escaping exception goes to the error report. False when one escaped.
bool Guarded(const std::function<void()>& handler, HWND owner);

}  // namespace vestrel
