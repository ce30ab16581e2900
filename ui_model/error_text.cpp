// The error report's text: see error_text.h.
#include "error_text.h"

namespace vestrel {

std::string ErrorReportText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

std::string ErrorReportTextOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorReportText(e.what());
    } catch (...) {
        return ErrorReportText("Unknown error");
    }
}

bool RunReportingErrors(const std::function<void()>& handler,
                        const std::function<void(const std::exception_ptr&)>& report) {
    try {
        handler();
        return true;
    } catch (...) {
        report(std::current_exception());
        return false;
    }
}

}  // namespace vestrel
