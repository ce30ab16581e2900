// The token bucket of a run's downloads: see rate_limit.h.
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace vestrel {

RateLimit::RateLimit(std::uint64_t bytesPerSecond, Clock::time_point now)
    : m_rate(static_cast<double>(bytesPerSecond)), m_tokens(m_rate * kBurstSeconds), m_last(now) {}

void RateLimit::Refill(Clock::time_point now) {
    if (now <= m_last) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_tokens = std::min(m_tokens + seconds * m_rate, m_rate * kBurstSeconds);
    m_last = now;
}

bool RateLimit::Ready(Clock::time_point now) {
    if (!Limited()) {
        return true;
    }
    Refill(now);
    return m_tokens > 0;
}

bool RateLimit::Take(std::size_t count, Clock::time_point now) {
    if (!Ready(now)) {
        return false;
    }
    if (Limited()) {
        m_tokens -= static_cast<double>(count);
    }
    return true;
}

std::chrono::milliseconds RateLimit::Wait(Clock::time_point now) {
    if (Ready(now)) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(-m_tokens / m_rate * 1000)) +
                                     1);
}

}  // namespace vestrel
