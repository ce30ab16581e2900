// A window stand-in for the benchmarks: every operation does nothing, so a benchmark overrides
// only what it keeps or counts.
#pragma once

#include <string>

#include "launcher_view.h"

namespace bench {

class QuietView : public vestrel::LauncherView {
public:
    void SetFileProgressMax(int) override {}
    void SetFileProgress(int) override {}
    void AddFileProgress(int) override {}
    void SetTotalProgressMax(int) override {}
    void SetTotalProgress(int) override {}
    void SetStatusText(const std::string&) override {}
    void SetStartVisible(bool) override {}
    void SetCheckEnabled(bool) override {}
    void ShowSelfUpdateNotice() override {}
    void RefreshWindow() override {}
    void ShowMessage(const std::string&) override {}
};

}  // namespace bench
