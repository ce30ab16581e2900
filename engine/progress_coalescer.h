// Decides when the bytes a download has received are handed to the per-file bar: at most once
// per interval and once per whole percent of the announced length, whichever is rarer. A
// hand-over per block costs more than the transfer on a fast link; this bounds a download to
// about a hundred, however large the body.
#pragma once

#include <chrono>
#include <cstdint>

namespace vestrel {

class ProgressCoalescer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressCoalescer(std::chrono::milliseconds interval = std::chrono::milliseconds(16))
        : m_interval(interval) {}

    // A new attempt starts: nothing counted, the interval runs from now.
    void Reset(Clock::time_point now) {
        m_unposted = 0;
        m_step = 0;
        m_last = now;
    }
    // The body's announced length, when the answer gives one (0: unknown, the interval alone
    // limits the hand-overs).
    void SetLength(std::uint64_t length) { m_step = (length + 99) / 100; }

    // Counts bytes received at now; returns how many to hand to the bar now (0: keep them).
    std::uint64_t Add(std::uint64_t bytes, Clock::time_point now) {
        m_unposted += bytes;
        if (now - m_last < m_interval || m_unposted < m_step || m_unposted == 0) {
            return 0;
        }
        const std::uint64_t due = m_unposted;
        m_unposted = 0;
        m_last = now;
        return due;
    }

private:
    std::chrono::milliseconds m_interval;
    std::uint64_t m_unposted = 0;
    std::uint64_t m_step = 0;  // bytes per whole percent
    Clock::time_point m_last{};
};

}  // namespace vestrel
