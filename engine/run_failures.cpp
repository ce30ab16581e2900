// The end-of-run report of entries that could not be updated: see run_failures.h.
#include "run_failures.h"

#include <cstddef>

namespace vestrel {

namespace {

// The status line is one line of the window: a few names say which files, the count says how
// many.
constexpr std::size_t kNamesShown = 3;

}  // namespace

std::string FailureStatusText(const std::vector<FailedEntry>& failed) {
    std::string text = std::to_string(failed.size()) + (failed.size() == 1 ? " file" : " files") +
                       " could not be updated: ";
    for (std::size_t i = 0; i < failed.size() && i < kNamesShown; ++i) {
        text += (i == 0 ? "" : ", ") + failed[i].path;
    }
    if (failed.size() > kNamesShown) {
        text += ", ...";
    }
    return text;
}

std::string FailureLogLine(const FailedEntry& entry) {
    return "could not update " + entry.path + ": " + entry.reason;
}

void LogLine(const LogSink& sink, const std::string& line) noexcept {
    if (!sink) {
        return;
    }
    try {
        sink(line);
    } catch (...) {
        // Passed over: see the header.
    }
}

}  // namespace vestrel
