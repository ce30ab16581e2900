// The error report's text and the guard both front ends run their handlers in: the message
// with its full stop, "Unknown error" for what carries none, and a raised error going to the
// report and no further.
#include "error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vestrel {
namespace {

TEST(ErrorText, TheReportsText) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Unable to write to system\\option.ini", "Unable to write to system\\option.ini."},
        {"Already ends.", "Already ends."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorReportText(c.message), c.shown) << c.message;
    }
}

TEST(ErrorText, AHandlersErrorGoesToTheReportAndNoFurther) {
    struct Case {
        const char* name;
        std::function<void()> handler;
        bool ran;
        const char* reported;  // nullptr: no report
    };
    const Case cases[] = {
        {"no error", [] {}, true, nullptr},
        {"an exception", [] { throw std::runtime_error("refused"); }, false, "refused."},
        {"anything else", [] { throw 7; }, false, "Unknown error."},
    };
    for (const Case& c : cases) {
        std::string reported = "(none)";
        const bool ran = RunReportingErrors(c.handler, [&](const std::exception_ptr& error) {
            reported = ErrorReportTextOf(error);
        });
        EXPECT_EQ(ran, c.ran) << c.name;
        EXPECT_EQ(reported, c.reported != nullptr ? c.reported : "(none)") << c.name;
    }
}

}  // namespace
}  // namespace vestrel
