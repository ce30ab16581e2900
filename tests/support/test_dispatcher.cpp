// The tests' UI-thread dispatcher: see test_dispatcher.h.
#include "test_dispatcher.h"

#include <algorithm>
#include <utility>

namespace vestrel::test {

// Calls from other threads become tasks in one queue under m_mutex, and the pump takes them off
// the front and runs them with the mutex released, so a call may itself post or pump. A posted
// task carries no state, while an invoked one shares an InvokeState with its blocked caller.
// m_queued wakes a pump waiting for work; m_finished wakes the callers waiting for results.
// PumpUntil repeats PumpUntilFor, which repeats PumpPending, which passes RunQueued a fixed count.
TestDispatcher::TestDispatcher() : m_uiThread(std::this_thread::get_id()) {}

TestDispatcher::~TestDispatcher() = default;

bool TestDispatcher::OnUiThread() const {
    return std::this_thread::get_id() == m_uiThread;
}

void TestDispatcher::Post(std::function<void()> call) {
    if (OnUiThread()) {
        call();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(call), nullptr});
        ++m_posted;
    }
    m_queued.notify_all();
}

void TestDispatcher::Invoke(std::function<void()> call) {
    if (OnUiThread()) {
        call();
        return;
    }
    auto state = std::make_shared<InvokeState>();
    std::unique_lock lock(m_mutex);
    m_queue.push_back({std::move(call), state});
    ++m_invoked;
    m_queued.notify_all();
    // The wait releases the mutex, which lets the pump take the task. All blocked callers share
    // m_finished, so each checks its own done flag.
    m_finished.wait(lock, [&] { return state->done; });
    // The error changes hands under the lock only, so its last owner is always this thread.
    std::exception_ptr error = std::move(state->error);
    lock.unlock();
    if (error) {
        std::rethrow_exception(error);
    }
}

std::size_t TestDispatcher::RunQueued(std::size_t count) {
    std::size_t ran = 0;
    for (; ran < count; ++ran) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                break;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!task.invoke) {
            task.call();  // an exception here leaves the pump; the rest stays queued
            continue;
        }
        std::exception_ptr error;
        try {
            task.call();
        } catch (...) {
            error = std::current_exception();
        }
        // What the call captured is destroyed while the caller is still blocked, so captured
        // references into its stack frame are still valid here.
        task.call = nullptr;
        {
            // The caller keeps the only reference to the error: it is read and freed on the
            // caller's thread alone (its reference count lives in the uninstrumented runtime).
            std::lock_guard lock(m_mutex);
            task.invoke->error = std::move(error);
            task.invoke->done = true;
            task.invoke.reset();
        }
        m_finished.notify_all();
    }
    return ran;
}

void TestDispatcher::PumpPending() {
    std::function<void()> hook;
    std::size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_pumps;
        count = m_queue.size();
        // Copied so that it runs without the mutex: a hook calling SetPumpHook or a counter would
        // otherwise lock m_mutex twice. The hook is skipped when a posted call throws out of
        // RunQueued.
        hook = m_pumpHook;
    }
    RunQueued(count);
    if (hook) {
        hook();
    }
}

void TestDispatcher::PumpUntil(const std::function<bool()>& done) {
    while (!PumpUntilFor(done, std::chrono::hours(1))) {
    }
}

bool TestDispatcher::PumpUntilFor(const std::function<bool()>& done,
                                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        PumpPending();
        // Checked before the deadline, so even a limit of 0 pumps once and asks once.
        if (done()) {
            return true;
        }
        std::unique_lock lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // With 2 ms left this waits 2 ms; with a second left, 5 ms.
        const auto wait = std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(5), deadline - now);
        // m_woken stays set until a wait consumes it, so a Wake() that comes between done() and
        // this wait is not lost.
        m_queued.wait_for(lock, wait, [&] { return !m_queue.empty() || m_woken; });
        m_woken = false;
    }
}

void TestDispatcher::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_queued.notify_all();
}

void TestDispatcher::SetPumpHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_pumpHook = std::move(hook);
}

std::size_t TestDispatcher::PumpCount() const {
    std::lock_guard lock(m_mutex);
    return m_pumps;
}

std::size_t TestDispatcher::PostedCount() const {
    std::lock_guard lock(m_mutex);
    return m_posted;
}

std::size_t TestDispatcher::InvokedCount() const {
    std::lock_guard lock(m_mutex);
    return m_invoked;
}

std::size_t TestDispatcher::PendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace vestrel::test
