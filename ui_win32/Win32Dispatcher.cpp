// The Win32 hand-over to the UI thread: see Win32Dispatcher.h.
#include "Win32Dispatcher.h"

#include <condition_variable>
#include <exception>
#include <utility>

namespace vestrel {

namespace {

// Calls handed over from other threads wait in a locked queue until the UI thread runs them in
// arrival order. Post returns at once, while Invoke blocks until its call has finished and
// rethrows what it threw. A posted window message triggers the run, and the two pumps also drain
// the queue directly. Both pumps hold back a WM_QUIT until they return, so the loop around them
// still receives it.
constexpr wchar_t kWindowClass[] = L"VestrelDispatcher";
constexpr UINT kRunQueuedMessage = WM_APP + 1;

}  // namespace

// Lives on the stack of the thread blocked in Invoke; the UI thread fills in error and finished
// under the mutex.
struct Win32Dispatcher::Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
};

Win32Dispatcher::Win32Dispatcher() : m_thread(GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when registered before
    m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Dispatcher::~Win32Dispatcher() {
    // A run message dispatched after this finds a null pointer in WindowProc and is dropped.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

bool Win32Dispatcher::OnUiThread() const {
    return GetCurrentThreadId() == m_thread;
}

void Win32Dispatcher::Post(std::function<void()> call) {
    // On the UI thread the call runs immediately, ahead of calls still queued, and its exception
    // reaches the caller.
    if (OnUiThread()) {
        call();
        return;
    }
    Enqueue(Task{std::move(call), nullptr});
}

void Win32Dispatcher::Invoke(std::function<void()> call) {
    // Queuing here would deadlock: the UI thread would wait for a call that it has to run itself.
    if (OnUiThread()) {
        call();
        return;
    }
    Waiter waiter;
    Enqueue(Task{std::move(call), &waiter});
    std::unique_lock lock(waiter.mutex);
    // The predicate covers a call that finishes before the wait begins, as well as spurious
    // wake-ups.
    waiter.done.wait(lock, [&] { return waiter.finished; });
    if (waiter.error) {
        std::rethrow_exception(waiter.error);
    }
}

void Win32Dispatcher::Enqueue(Task task) {
    bool signal = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
        // If three calls arrive in a row, the first turns the flag from false to true and posts;
        // the other two find it true and only queue.
        signal = !std::exchange(m_signalled, true);
    }
    // One message for however many calls arrive before the UI thread gets to them.
    if (signal) {
        PostMessageW(m_window, kRunQueuedMessage, 0, 0);
    }
}

void Win32Dispatcher::RunQueued() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                m_signalled = false;
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
            // A call that opens a modal loop (a message box) lets calls that come meanwhile
            // run inside that loop: they get a message of their own.
            if (m_queue.empty()) {
                m_signalled = false;
            }
        }
        std::exception_ptr error;
        try {
            // Runs with m_mutex released, so the call may itself pump messages, and other threads
            // can keep queuing.
            task.call();
        } catch (...) {
            // A posted call has nobody waiting for its error; nothing may leave into the loop.
            error = std::current_exception();
        }
        if (task.waiter != nullptr) {
            // Notifying under the lock keeps the waiter alive: Invoke cannot return and destroy it
            // until the lock is released.
            std::lock_guard lock(task.waiter->mutex);
            task.waiter->error = error;
            task.waiter->finished = true;
            task.waiter->done.notify_one();
        }
    }
}

LRESULT CALLBACK Win32Dispatcher::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == kRunQueuedMessage) {
        if (auto* self =
                reinterpret_cast<Win32Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            self->RunQueued();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Win32Dispatcher::HandleOneMessage() {
    MSG message{};
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    if (message.message == WM_QUIT) {
        // Posting the quit again right here would make the pump fetch it over and over.
        m_quit = true;
        m_quitCode = message.wParam;
        return true;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void Win32Dispatcher::PumpPending() {
    while (HandleOneMessage()) {
    }
    // Queued calls whose message another pump has taken meanwhile.
    RunQueued();
    if (std::exchange(m_quit, false)) {
        PostQuitMessage(static_cast<int>(m_quitCode));
    }
}

void Win32Dispatcher::PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (!HandleOneMessage()) {
            RunQueued();
            // A queued call may just have met the condition, which saves a needless wait.
            if (done()) {
                break;
            }
            // Wakes for new input or after 10 ms, so done() is tested again even if no message
            // arrives.
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    if (std::exchange(m_quit, false)) {
        PostQuitMessage(static_cast<int>(m_quitCode));
    }
}

}  // namespace vestrel
