// The smoothed speed of a run's downloads: see speed_meter.h.
#include "speed_meter.h"

namespace vestrel {

void SpeedMeter::Sample(Clock::time_point now, std::uint64_t arrived) {
    if (!m_points.empty() && arrived < m_points.back().arrived) {
        m_points.clear();  // another count began: what came before says nothing of it
        m_firstBytes.reset();
    }
    if (!m_firstBytes && !m_points.empty() && arrived > m_points.back().arrived) {
        // The downloads began since the last point: the time before says nothing of them.
        m_firstBytes = m_points.back().at;
        m_points.erase(m_points.begin(), m_points.end() - 1);
    }
    m_points.push_back({now, arrived});
    // Keep the newest point at or beyond the window's start, so the window spans it all.
    while (m_points.size() > 2 && now - m_points[1].at >= kWindow) {
        m_points.pop_front();
    }
}

std::optional<double> SpeedMeter::BytesPerSecond() const {
    if (!m_firstBytes || m_points.size() < 2 || m_points.back().at - *m_firstBytes < kWarmUp) {
        return std::nullopt;
    }
    const Point& first = m_points.front();
    const Point& last = m_points.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    if (seconds <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(last.arrived - first.arrived) / seconds;
}

}  // namespace vestrel
