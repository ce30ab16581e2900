// A LauncherView that may be called from any thread: on the UI thread each call takes effect
// at once; from another thread it is handed to the UI thread through the dispatcher and waited
// for, except the progress operations, which are posted without waiting. Order is kept.
// A posted call refers to the target, not to this object: a worker may drop its DispatchedView
// while its last progress calls are still queued; the target must outlive them.
#pragma once

#include "launcher_view.h"

namespace vestrel {

class DispatchedView final : public LauncherView {
public:
    DispatchedView(LauncherView& target, UiDispatcher& ui) : m_target(target), m_ui(ui) {}

    void SetFileProgressMax(int maximum) override;
    void SetFileProgress(int position) override;
    void AddFileProgress(int bytes) override;
    void SetTotalProgressMax(int maximum) override;
    void SetTotalProgress(int position) override;
    void SetStatusText(const std::string& text) override;
    void SetStartVisible(bool visible) override;
    void SetCheckEnabled(bool enabled) override;
    void ShowSelfUpdateNotice() override;
    void RefreshWindow() override;
    void ShowMessage(const std::string& text) override;
    void SetTaskbarProgress(TaskbarState state, int permille) override;

    LauncherView& Target() { return m_target; }
    UiDispatcher& Ui() { return m_ui; }

private:
    LauncherView& m_target;
    UiDispatcher& m_ui;
};

}  // namespace vestrel
