// The engine tests' window stand-in: see recording_view.h.
#include "recording_view.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "errors.h"

namespace vestrel::test {

namespace {

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// "SetFileProgress(3)" -> "SetFileProgress"
std::string_view OperationOf(std::string_view call) {
    // Cuts at the first parenthesis, so parentheses inside a recorded text do no harm; without
    // any, find gives npos and the whole call is returned. The result points into the caller's
    // string and must not outlive it.
    return call.substr(0, call.find('('));
}

}  // namespace

// The constructing thread counts as the UI thread from here on, so a test must create the view on
// the thread that runs its UI work.
RecordingView::RecordingView() : m_uiThread(std::this_thread::get_id()) {}

// A call from another thread is counted but still logged, so a test sees both the call and the
// breach.
void RecordingView::Record(std::string call) {
    std::lock_guard lock(m_mutex);
    if (std::this_thread::get_id() != m_uiThread) {
        ++m_offThread;
    }
    m_calls.push_back(std::move(call));
}

// The hook is copied under the lock and called after its release, so it can read the view or
// replace itself through OnCall while it runs.
void RecordingView::RunHook(const std::string& call) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_callHook;
    }
    if (hook) {
        hook(call);
    }
}

// The setters share one order: log the call, change the state, run the hook. A hook therefore
// already sees the new value, but another thread may briefly find the call logged before the state
// has changed.
void RecordingView::SetFileProgressMax(int maximum) {
    const std::string call = "SetFileProgressMax(" + std::to_string(maximum) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_file.SetMaximum(maximum);
    }
    RunHook(call);
}

void RecordingView::SetFileProgress(int position) {
    const std::string call = "SetFileProgress(" + std::to_string(position) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_file.SetPosition(position);
    }
    RunHook(call);
}

// The log holds the increment, not the resulting position; the position is read through FileGauge.
void RecordingView::AddFileProgress(int bytes) {
    const std::string call = "AddFileProgress(" + std::to_string(bytes) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_file.AddToPosition(bytes);
    }
    RunHook(call);
}

void RecordingView::SetTotalProgressMax(int maximum) {
    const std::string call = "SetTotalProgressMax(" + std::to_string(maximum) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_total.SetMaximum(maximum);
    }
    RunHook(call);
}

void RecordingView::SetTotalProgress(int position) {
    const std::string call = "SetTotalProgress(" + std::to_string(position) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_total.SetPosition(position);
    }
    RunHook(call);
}

void RecordingView::SetStatusText(const std::string& text) {
    const std::string call = "SetStatusText(" + text + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_status = text;
    }
    RunHook(call);
}

void RecordingView::SetStartVisible(bool visible) {
    const std::string call = "SetStartVisible(" + Bool(visible) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_startVisible = visible;
    }
    RunHook(call);
}

void RecordingView::SetCheckEnabled(bool enabled) {
    const std::string call = "SetCheckEnabled(" + Bool(enabled) + ")";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_checkEnabled = enabled;
    }
    RunHook(call);
}

void RecordingView::ShowSelfUpdateNotice() {
    const std::string call = "ShowSelfUpdateNotice()";
    Record(call);
    {
        std::lock_guard lock(m_mutex);
        m_noticeShown = true;
    }
    RunHook(call);
}

void RecordingView::RefreshWindow() {
    const std::string call = "RefreshWindow()";
    Record(call);
    RunHook(call);
}

// The answer is fetched before the hook runs, so one that the hook installs applies only from the
// next message. It is called last and may throw out of this method; the message is recorded by
// then.
void RecordingView::ShowMessage(const std::string& text) {
    const std::string call = "ShowMessage(" + text + ")";
    Record(call);
    std::function<void(const std::string&)> answer;
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
        answer = m_messageAnswer;
    }
    RunHook(call);
    if (answer) {
        answer(text);
    }
}

// Taskbar calls go to a list of their own and run no hook, so they never show up in Calls or
// Count. A normal state at 250 is stored as "normal 250"; "none" drops the number.
void RecordingView::SetTaskbarProgress(TaskbarState state, int permille) {
    std::string call = state == TaskbarState::kNone     ? "none"
                       : state == TaskbarState::kNormal ? "normal " + std::to_string(permille)
                                                        : "error " + std::to_string(permille);
    // Record is bypassed here, so the thread check is repeated under the same lock.
    std::lock_guard lock(m_mutex);
    if (std::this_thread::get_id() != m_uiThread) {
        ++m_offThread;
    }
    m_taskbar.push_back(std::move(call));
}

std::vector<std::string> RecordingView::TaskbarCalls() const {
    std::lock_guard lock(m_mutex);
    return m_taskbar;
}

void RecordingView::OnShowMessage(std::function<void(const std::string& text)> answer) {
    std::lock_guard lock(m_mutex);
    m_messageAnswer = std::move(answer);
}

// Takes the place of any answer set before and throws at every message until OnShowMessage sets
// another.
void RecordingView::ThrowOnShowMessage(std::string what) {
    OnShowMessage([what = std::move(what)](const std::string&) { throw Error(what); });
}

void RecordingView::OnCall(std::function<void(const std::string& call)> hook) {
    std::lock_guard lock(m_mutex);
    m_callHook = std::move(hook);
}

std::vector<std::string> RecordingView::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// The name must match in full and without arguments: "SetFileProgress" does not pick up
// "SetFileProgressMax(10)", and "SetFileProgress(3)" finds nothing.
std::vector<std::string> RecordingView::Calls(std::string_view operation) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(result),
                 [&](const std::string& call) { return OperationOf(call) == operation; });
    return result;
}

std::size_t RecordingView::Count(std::string_view operation) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(),
                      [&](const std::string& call) { return OperationOf(call) == operation; }));
}

std::vector<std::string> RecordingView::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

// Only the call log and the messages are emptied. Gauges, status, flags, taskbar calls, the
// off-thread count and the installed functions stay.
void RecordingView::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_messages.clear();
}

// Returns a copy, so later progress calls do not change what the test holds.
GaugeModel RecordingView::FileGauge() const {
    std::lock_guard lock(m_mutex);
    return m_file;
}

GaugeModel RecordingView::TotalGauge() const {
    std::lock_guard lock(m_mutex);
    return m_total;
}

std::string RecordingView::StatusText() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool RecordingView::StartVisible() const {
    std::lock_guard lock(m_mutex);
    return m_startVisible;
}

bool RecordingView::CheckEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_checkEnabled;
}

bool RecordingView::NoticeShown() const {
    std::lock_guard lock(m_mutex);
    return m_noticeShown;
}

// Counts calls, not threads, and includes taskbar calls; reading the view is not counted.
std::size_t RecordingView::CallsOffUiThread() const {
    std::lock_guard lock(m_mutex);
    return m_offThread;
}

}  // namespace vestrel::test
