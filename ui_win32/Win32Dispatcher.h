// The Win32 hand-over to the UI thread: calls from other threads go into one queue, in the
// order they arrive, and a message to a hidden message-only window makes the UI thread run
// them, from its message loop or from any modal loop (a message box) it is in.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "launcher_view.h"

namespace vestrel {

class Win32Dispatcher final : public UiDispatcher {
public:
    // Made on the thread that becomes the UI thread.
    Win32Dispatcher();
    ~Win32Dispatcher() override;
    Win32Dispatcher(const Win32Dispatcher&) = delete;
    Win32Dispatcher& operator=(const Win32Dispatcher&) = delete;

    bool OnUiThread() const override;
    void Post(std::function<void()> call) override;
    void Invoke(std::function<void()> call) override;
    void PumpPending() override;
    void PumpUntil(const std::function<bool()>& done) override;

private:
    struct Waiter;
    struct Task {
        std::function<void()> call;
        Waiter* waiter = nullptr;  // set for Invoke: the caller waits for it
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Enqueue(Task task);
    void RunQueued();
    // Handles one message if one is waiting; false when none was. A WM_QUIT taken from the
    // queue is remembered and posted again once the pump returns.
    bool HandleOneMessage();

    DWORD m_thread;
    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_signalled = false;  // a run message is on its way
    bool m_quit = false;
    WPARAM m_quitCode = 0;
};

}  // namespace vestrel
