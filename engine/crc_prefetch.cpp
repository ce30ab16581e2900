// Read-ahead of local CRC texts for an update run: see crc_prefetch.h.
//
// Each entry has a slot that is claimed once, by a helper or by the run itself. Invalidating an
// entry after an archive was unpacked marks its slot stale, so a text read before that is
// recomputed rather than trusted; a helper clears the mark before it reads.
#include "crc_prefetch.h"

#include <algorithm>
#include <limits>

namespace vestrel {

CrcPrefetch::CrcPrefetch(std::size_t count, TextOf textOf, unsigned helperThreads,
                         const std::atomic<bool>& stopRequested)
    : m_count(count),
      m_textOf(std::move(textOf)),
      m_stopRequested(stopRequested),
      m_slots(std::make_unique<Slot[]>(count)) {
    if (count < 2) {
        return;  // nothing to read ahead
    }
    for (unsigned i = 0; i < helperThreads; ++i) {
        m_helpers.emplace_back([this] { HelperLoop(); });
    }
}

CrcPrefetch::~CrcPrefetch() {
    m_quit.store(true);
    // A helper waiting for the run to move on wakes only when the value changes.
    m_current.store(std::numeric_limits<std::size_t>::max());
    WakeAll();
    for (auto& helper : m_helpers) {
        helper.join();
    }
}

bool CrcPrefetch::ClaimNext(std::size_t& index, bool wait) {
    while (!m_quit.load() && !m_stopRequested.load()) {
        std::size_t next = m_next.load();
        if (next >= m_count) {
            return false;
        }
        const std::size_t current = m_current.load();
        if (next >= current + kWindow) {
            if (!wait) {
                return false;
            }
            WaitWhile(m_current, current);  // woken when the run moves on or at the end
            continue;
        }
        if (!m_next.compare_exchange_weak(next, next + 1)) {
            continue;
        }
        int expected = kFree;
        if (m_slots[next].state.compare_exchange_strong(expected, kClaimed)) {
            index = next;
            return true;
        }
    }
    return false;
}

void CrcPrefetch::Fill(std::size_t index) {
    Slot& slot = m_slots[index];
    slot.stale.store(false);
    int outcome = kFailed;
    try {
        if (auto text = m_textOf(index)) {
            slot.text = std::move(*text);
            outcome = kDone;
        }
    } catch (...) {
        // The run reads the file again itself and meets the error in its own order.
    }
    slot.state.store(outcome);
    WakeAll();
}

void CrcPrefetch::HelperLoop() {
    std::size_t index = 0;
    while (ClaimNext(index, true)) {
        Fill(index);
    }
}

std::string CrcPrefetch::Take(std::size_t index) {
    m_current.store(index);
    WakeAll();

    Slot& slot = m_slots[index];
    int state = kFree;
    if (!slot.state.compare_exchange_strong(state, kClaimed)) {
        // A helper is reading this file. The run reads the next free one meanwhile rather than
        // wait idle: so it reads as much as a helper does, and one helper keeps two cores busy.
        while ((state = slot.state.load()) == kClaimed) {
            std::size_t ahead = 0;
            if (ClaimNext(ahead, false)) {
                Fill(ahead);
            } else {
                WaitWhile(slot.state, static_cast<int>(kClaimed));
            }
        }
        if (state == kDone && !slot.stale.load()) {
            return std::move(slot.text);
        }
    }
    auto text = m_textOf(index);
    return text ? std::move(*text) : std::string("0");
}

template <class T>
void CrcPrefetch::WaitWhile(const std::atomic<T>& value, T old) {
    std::unique_lock lock(m_wakeMutex);
    m_waiters.fetch_add(1);
    m_wake.wait(lock, [&] { return value.load() != old; });
    m_waiters.fetch_sub(1);
}

void CrcPrefetch::WakeAll() {
    // Every file read changes a value someone may wait for, but hardly ever does anyone wait:
    // the lock and the wake-up are taken only when a waiter has announced itself. The change
    // came before this load and the waiter's announcement before its check (all sequentially
    // consistent), so either this load sees the waiter or the waiter's check sees the change.
    if (m_waiters.load() == 0) {
        return;
    }
    // The mutex orders the change before a waiter's check or after its sleep began, so the
    // wake-up cannot fall between the two.
    { std::lock_guard lock(m_wakeMutex); }
    m_wake.notify_all();
}

void CrcPrefetch::Invalidate() {
    Invalidate([](std::size_t) { return true; });
}

void CrcPrefetch::Invalidate(const std::function<bool(std::size_t index)>& affected) {
    // Only entries already claimed may hold a text; one claimed after this reads the file as
    // it is now. A text being read meanwhile keeps the mark, set after its reading began.
    const std::size_t claimed = std::min(m_next.load(), m_count);
    for (std::size_t index = m_current.load(); index < claimed; ++index) {
        if (affected(index)) {
            m_slots[index].stale.store(true);
        }
    }
}

}  // namespace vestrel
