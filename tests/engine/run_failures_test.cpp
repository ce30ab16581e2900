// The status line and log lines that name the entries a run could not update.
#include "run_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vestrel {
namespace {

// Builds failure lists from bare paths and compares the resulting texts in full, so wording,
// separators and the singular or plural form are all fixed here. Each path gets the same reason,
// which the status line is expected to leave out.
std::vector<FailedEntry> Named(const std::vector<std::string>& paths) {
    std::vector<FailedEntry> failed;
    for (const auto& path : paths) {
        failed.push_back({path, "why"});
    }
    return failed;
}

TEST(RunFailures, TheStatusLineCountsAndNamesTheFirstFew) {
    // The count covers the whole list while the names stop at three: five paths give "5 files" and
    // then a, b, c and an ellipsis, but exactly three give no ellipsis.
    const struct {
        std::vector<std::string> paths;
        std::string status;
    } cases[] = {
        {{"system\\l2.exe"}, "1 file could not be updated: system\\l2.exe"},
        {{"a.txt", "b\\c.dat"}, "2 files could not be updated: a.txt, b\\c.dat"},
        {{"a", "b", "c"}, "3 files could not be updated: a, b, c"},
        {{"a", "b", "c", "d", "e"}, "5 files could not be updated: a, b, c, ..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureStatusText(Named(c.paths)), c.status);
    }
}

TEST(RunFailures, TheLogLineGivesTheReason) {
    EXPECT_EQ(FailureLogLine({"system\\l2.exe", "HTTP status 404"}),
              "could not update system\\l2.exe: HTTP status 404");
}

}  // namespace
}  // namespace vestrel
