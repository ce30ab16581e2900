// The error report's text, the same in every front end: the error's own message (or "Unknown
// error" for one that carries none) with a full stop added where it lacks one. The front ends
// only show it, each in its system's message box.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace vestrel {

// The text as the report shows it: a full stop added where it lacks one.
std::string ErrorReportText(std::string_view message);

// The report's text for an error (call it with the error being handled).
std::string ErrorReportTextOf(const std::exception_ptr& error);

// Runs the handler; an error it raises goes to `report` (the front end's error report) and no
// further. Returns false when it raised.
bool RunReportingErrors(const std::function<void()>& handler,
                        const std::function<void(const std::exception_ptr&)>& report);

}  // namespace vestrel
