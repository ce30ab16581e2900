// Batched hand-over of posted calls: see post_batcher.h.
#include "post_batcher.h"

#include <utility>

namespace vestrel {

PostBatcher::PostBatcher(UiDispatcher& ui, std::chrono::milliseconds interval)
    : m_ui(ui), m_interval(interval), m_timer([this] { Run(); }) {}

PostBatcher::~PostBatcher() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_timer.join();
    try {
        Flush();
    } catch (...) {
        // The dispatcher could not take the calls (out of memory): nothing is left to tell.
    }
}

void PostBatcher::Post(std::function<void()> call) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_batch.empty();
        m_batch.push_back(std::move(call));
    }
    if (first) {
        m_changed.notify_all();  // the interval of this batch starts now
    }
}

void PostBatcher::Flush() {
    std::lock_guard lock(m_mutex);
    FlushLocked();
}

void PostBatcher::FlushLocked() {
    if (m_batch.empty()) {
        return;
    }
    // The dispatcher keeps the order in which calls reach it from any thread; the lock makes
    // that the order in which they were gathered.
    m_ui.Post([batch = std::exchange(m_batch, {})] {
        for (const auto& call : batch) {
            call();
        }
    });
}

void PostBatcher::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_batch.empty(); });
        if (m_quit) {
            return;
        }
        // Let calls gather for the interval (a flush meanwhile empties the batch early).
        const auto due = std::chrono::steady_clock::now() + m_interval;
        m_changed.wait_until(lock, due, [this] { return m_quit; });
        if (m_quit) {
            return;
        }
        try {
            FlushLocked();
        } catch (...) {
            // Out of memory: the batch is lost; nothing that waits depends on it.
        }
    }
}

}  // namespace vestrel
