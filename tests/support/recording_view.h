// A LauncherView for engine tests: records every operation as text, keeps the window state it
// would produce (the two bars with the window's own clamping, the status line, the buttons)
// and lets a test script what the message box does.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gauge_model.h"
#include "launcher_view.h"

namespace vestrel::test {

// Each operation is recorded before it takes effect, as its name and argument:
//   "SetFileProgressMax(100)"  "SetFileProgress(0)"  "AddFileProgress(1024)"
//   "SetTotalProgressMax(3)"   "SetTotalProgress(1)"  "SetStatusText(a.dll ...)"
//   "SetStartVisible(true)"    "SetCheckEnabled(false)"
//   "ShowSelfUpdateNotice()"   "RefreshWindow()"      "ShowMessage(Error while downloading x)"
// A negative maximum is recorded, then refused with the window's Error, changing nothing.
//
// The view belongs to the UI thread: the thread that created it. It is safe to call from any
// thread, but a call from another thread is counted in CallsOffUiThread(), so a test can check
// that the engine always went through the dispatcher. Initial state is the window's: both bars
// at 0 of 100, status "... Loading ...", start button hidden, check button enabled.
class RecordingView final : public LauncherView {
public:
    RecordingView();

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
    // Records the call, then runs the answer set by OnShowMessage, if any: the answer may
    // block (a user who has not dismissed the box yet) or throw (the error comes back to the
    // caller, through DispatchedView also to a worker).
    void ShowMessage(const std::string& text) override;
    // Kept apart from Calls(): "normal 250", "error 1000", "none".
    void SetTaskbarProgress(TaskbarState state, int permille) override;

    // Scripts the message box. Pass nullptr for the default: return at once.
    void OnShowMessage(std::function<void(const std::string& text)> answer);
    // Convenience: every ShowMessage throws Error(what) after being recorded.
    void ThrowOnShowMessage(std::string what);
    // Runs after every recorded call with its text, on the calling thread (e.g. to set a stop
    // flag at a given moment). Pass nullptr to remove.
    void OnCall(std::function<void(const std::string& call)> hook);

    // Every call so far, in order.
    std::vector<std::string> Calls() const;
    // The calls of one operation, e.g. Calls("ShowMessage") -> {"ShowMessage(...)", ...}.
    std::vector<std::string> Calls(std::string_view operation) const;
    std::size_t Count(std::string_view operation) const;
    // The texts given to ShowMessage, in order.
    std::vector<std::string> Messages() const;
    // Forgets the recorded calls and messages (not the window state).
    void ClearCalls();

    GaugeModel FileGauge() const;   // Gauge1: per-file bar
    GaugeModel TotalGauge() const;  // Gauge2: whole-run bar
    std::string StatusText() const;
    bool StartVisible() const;
    bool CheckEnabled() const;
    bool NoticeShown() const;
    std::size_t CallsOffUiThread() const;
    // The taskbar's states in order, as SetTaskbarProgress records them.
    std::vector<std::string> TaskbarCalls() const;

private:
    // Appends the call, counting it when it comes from another thread than the UI thread.
    void Record(std::string call);
    void RunHook(const std::string& call);

    const std::thread::id m_uiThread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_taskbar;
    std::function<void(const std::string&)> m_messageAnswer;
    std::function<void(const std::string&)> m_callHook;
    GaugeModel m_file;
    GaugeModel m_total;
    std::string m_status = "... Loading ...";
    bool m_startVisible = false;
    bool m_checkEnabled = true;
    bool m_noticeShown = false;
    std::size_t m_offThread = 0;
};

}  // namespace vestrel::test
