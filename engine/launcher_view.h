// The operations through which the engine changes the main window, and the hand-over of
// calls from the worker thread to the UI thread.
#pragma once

#include <functional>
#include <string>

namespace vestrel {

// What the program's taskbar button shows of a run: nothing, its progress, or that it ended
// with files left out of date.
enum class TaskbarState { kNone, kNormal, kError };

// Implemented by the main window. Every operation runs on the UI thread; the engine reaches
// it from the worker through a UiDispatcher (see DispatchedView).
class LauncherView {
public:
    virtual ~LauncherView() = default;

    // Maximum of the per-file bar. A negative maximum throws
    // Error("Value must be between 1 and 2147483647") and changes nothing.
    virtual void SetFileProgressMax(int maximum) = 0;
    virtual void SetFileProgress(int position) = 0;  // held within 0 and the maximum
    virtual void AddFileProgress(int bytes) = 0;     // held within 0 and the maximum
    virtual void SetTotalProgressMax(int maximum) = 0;
    virtual void SetTotalProgress(int position) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetStartVisible(bool visible) = 0;
    virtual void SetCheckEnabled(bool enabled) = 0;
    virtual void ShowSelfUpdateNotice() = 0;
    virtual void RefreshWindow() = 0;
    // Modal box captioned with the application title; returns once the user dismissed it.
    virtual void ShowMessage(const std::string& text) = 0;
    // The run's progress on the taskbar button, in thousandths (ignored with kNone). A window
    // without a taskbar to tell, or whose taskbar does not listen, does nothing.
    virtual void SetTaskbarProgress(TaskbarState state, int permille) {
        static_cast<void>(state);
        static_cast<void>(permille);
    }
};

// Runs work on the UI thread. Everything handed over, posted or invoked, is performed in the
// order it reached the dispatcher, whichever thread it came from (so one thread's calls in the
// order issued). Called on the UI thread, Post and Invoke run the call at once.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;

    virtual bool OnUiThread() const = 0;
    // Queue the call for the UI thread and return without waiting.
    virtual void Post(std::function<void()> call) = 0;
    // Perform the call on the UI thread and wait for it; an exception it throws there is
    // rethrown here.
    virtual void Invoke(std::function<void()> call) = 0;
    // UI thread only: handle the events that are pending now (input, paints, queued calls).
    virtual void PumpPending() = 0;
    // UI thread only: keep handling events until done() returns true. done() is checked after
    // every event and at least every 10 ms while no event comes.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
};

}  // namespace vestrel
