// A UiDispatcher for tests whose "UI thread" is the thread that created it (normally the
// test's own thread). Calls from other threads wait in one queue until the test pumps it, so
// a test decides exactly when the worker's hand-overs are performed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher_view.h"

namespace vestrel::test {

// Usage, with a worker thread that reaches the view through a DispatchedView:
//
//     TestDispatcher ui;                      // this thread is now the UI thread
//     RecordingView window;
//     DispatchedView view(window, ui);
//     std::atomic<bool> ended{false};
//     std::thread worker([&] { ...; ended = true; ui.Wake(); });
//     ASSERT_TRUE(ui.PumpUntilFor([&] { return ended.load(); }, std::chrono::seconds(10)));
//     worker.join();
//
// Rules:
// - Post and Invoke from the UI thread run the call at once (Invoke's exception propagates).
// - Post from another thread queues and returns. Invoke from another thread queues, waits
//   until the UI thread has performed the call, and rethrows there whatever the call threw.
// - Everything queued is performed in the order it was issued, posted or invoked alike.
// - PumpPending and PumpUntil(For) must be called on the UI thread. A posted call that throws
//   while being pumped lets the exception out of the pump (the calls queued behind it stay
//   queued); an invoked call's exception goes back to its caller instead.
// - Destroy the dispatcher only after every thread that uses it has been joined.
class TestDispatcher final : public UiDispatcher {
public:
    TestDispatcher();
    ~TestDispatcher() override;
    TestDispatcher(const TestDispatcher&) = delete;
    TestDispatcher& operator=(const TestDispatcher&) = delete;

    bool OnUiThread() const override;
    void Post(std::function<void()> call) override;
    void Invoke(std::function<void()> call) override;
    // Performs the calls queued at the moment of the call (not those queued meanwhile), then
    // runs the pump hook if one is set.
    void PumpPending() override;
    // Pumps until done() is true, waiting (on a condition variable) for new calls in between.
    // done() is re-checked whenever a call is queued, on Wake(), and at least every 5 ms, so a
    // condition that changes without a hand-over is still seen. Never returns otherwise: prefer
    // PumpUntilFor in tests.
    void PumpUntil(const std::function<bool()>& done) override;

    // As PumpUntil, but gives up after limit; returns done()'s last answer.
    bool PumpUntilFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Any thread: wakes a waiting PumpUntil so it re-checks its condition now.
    void Wake();

    // Called at the end of every PumpPending, on the UI thread (e.g. to simulate a window event
    // arriving while a download on the UI thread pumps: set the stop flag there).
    void SetPumpHook(std::function<void()> hook);

    // Counters, readable from any thread.
    std::size_t PumpCount() const;     // PumpPending calls so far (PumpUntil pumps count too)
    std::size_t PostedCount() const;   // Post calls from other threads so far
    std::size_t InvokedCount() const;  // Invoke calls from other threads so far
    std::size_t PendingCount() const;  // queued calls not performed yet

private:
    struct InvokeState {
        bool done = false;
        std::exception_ptr error;
    };
    struct Task {
        std::function<void()> call;
        std::shared_ptr<InvokeState> invoke;  // null for a posted call
    };

    // Runs at most count queued calls; returns how many ran.
    std::size_t RunQueued(std::size_t count);

    const std::thread::id m_uiThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;    // a call was queued, or Wake()
    std::condition_variable m_finished;  // an invoked call was performed
    std::deque<Task> m_queue;
    bool m_woken = false;
    std::function<void()> m_pumpHook;
    std::size_t m_pumps = 0;
    std::size_t m_posted = 0;
    std::size_t m_invoked = 0;
};

}  // namespace vestrel::test
