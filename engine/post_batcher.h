// Gathers the calls a worker posts to the UI thread and hands them over in batches. Checking an
// up-to-date file issues two window operations; posting each on its own costs a wake-up of the
// UI thread per operation, which over thousands of small files costs as much as reading them.
// A batch goes over at least every interval while calls keep coming, so the window still moves
// at its frame rate, and at once on Flush(), which the worker calls before anything that has to
// come after the gathered calls (a call it waits for, a download that posts its own progress).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher_view.h"

namespace vestrel {

class PostBatcher {
public:
    PostBatcher(UiDispatcher& ui, std::chrono::milliseconds interval);
    // Hands over what is left.
    ~PostBatcher();
    PostBatcher(const PostBatcher&) = delete;
    PostBatcher& operator=(const PostBatcher&) = delete;

    // Gathers a call for the UI thread. Calls are performed in the order gathered.
    void Post(std::function<void()> call);
    // Hands everything gathered to the dispatcher now. Whatever the calling thread posts or
    // invokes afterwards is performed after it.
    void Flush();

private:
    void FlushLocked();
    void Run();

    UiDispatcher& m_ui;
    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;  // held while a batch is handed over, so batches keep their order
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_batch;
    bool m_quit = false;
    std::thread m_timer;  // hands over a batch that has waited for the interval
};

}  // namespace vestrel
