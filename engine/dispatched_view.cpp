// Hands the engine's window operations to the UI thread: see dispatched_view.h.
#include "dispatched_view.h"

#include <utility>

namespace vestrel {

namespace {

// Runs the call at once on the UI thread, otherwise hands it over and waits, so an error
// raised by the window comes back to the worker as the error of that call.
template <typename Call>
void Perform(UiDispatcher& ui, Call&& call) {
    if (ui.OnUiThread()) {
        call();
    } else {
        ui.Invoke(std::forward<Call>(call));
    }
}

// Progress is queued without waiting: the bar must never hold a download up.
template <typename Call>
void Queue(UiDispatcher& ui, Call&& call) {
    if (ui.OnUiThread()) {
        call();
    } else {
        ui.Post(std::forward<Call>(call));
    }
}

}  // namespace

void DispatchedView::SetFileProgressMax(int maximum) {
    Perform(m_ui, [this, maximum] { m_target.SetFileProgressMax(maximum); });
}

// A queued call may run after this object is gone (the run that made it has ended), so it
// holds the window itself, which outlives every run.
void DispatchedView::SetFileProgress(int position) {
    Queue(m_ui, [&target = m_target, position] { target.SetFileProgress(position); });
}

void DispatchedView::AddFileProgress(int bytes) {
    Queue(m_ui, [&target = m_target, bytes] { target.AddFileProgress(bytes); });
}

void DispatchedView::SetTotalProgressMax(int maximum) {
    Perform(m_ui, [this, maximum] { m_target.SetTotalProgressMax(maximum); });
}

void DispatchedView::SetTotalProgress(int position) {
    Perform(m_ui, [this, position] { m_target.SetTotalProgress(position); });
}

void DispatchedView::SetStatusText(const std::string& text) {
    Perform(m_ui, [this, &text] { m_target.SetStatusText(text); });
}

void DispatchedView::SetStartVisible(bool visible) {
    Perform(m_ui, [this, visible] { m_target.SetStartVisible(visible); });
}

void DispatchedView::SetCheckEnabled(bool enabled) {
    Perform(m_ui, [this, enabled] { m_target.SetCheckEnabled(enabled); });
}

void DispatchedView::ShowSelfUpdateNotice() {
    Perform(m_ui, [this] { m_target.ShowSelfUpdateNotice(); });
}

void DispatchedView::RefreshWindow() {
    Perform(m_ui, [this] { m_target.RefreshWindow(); });
}

void DispatchedView::ShowMessage(const std::string& text) {
    Perform(m_ui, [this, &text] { m_target.ShowMessage(text); });
}

void DispatchedView::SetTaskbarProgress(TaskbarState state, int permille) {
    Queue(m_ui,
          [&target = m_target, state, permille] { target.SetTaskbarProgress(state, permille); });
}

}  // namespace vestrel
