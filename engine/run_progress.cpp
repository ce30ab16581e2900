// What a run shows of its downloads: see run_progress.h.
#include "run_progress.h"

#include <algorithm>
#include <climits>

#include "progress_text.h"

namespace vestrel {

bool RunProgress::Note(const Moment& moment) {
    m_handled = moment.handled;
    m_running = moment.running;
    if (!m_downloadsSeen && (moment.arrived > 0 || m_fetched > 0)) {
        m_downloadsSeen = moment.now;
    }
    if (m_lastDue && moment.now - *m_lastDue < kInterval) {
        return false;
    }
    m_lastDue = moment.now;
    m_speed.Sample(moment.now, moment.arrived);
    m_showing = m_showing || (m_downloadsSeen && moment.now - *m_downloadsSeen >= kShowAfter);
    return true;
}

std::optional<std::string> RunProgress::StatusText() const {
    if (!m_showing) {
        return std::nullopt;
    }
    DownloadFigures figures;
    figures.done = m_allCompared ? Done() : m_fetched + m_running;
    if (m_allCompared) {
        figures.total = m_toFetch;
    }
    figures.bytesPerSecond = m_speed.BytesPerSecond();
    return DownloadStatusText(figures);
}

int RunProgress::BarMaximum() const {
    return ByBytes() ? kByteScale : static_cast<int>(std::min<std::size_t>(m_entries, INT_MAX));
}

int RunProgress::BarPosition() const {
    if (ByBytes()) {
        return m_toFetch == 0 ? kByteScale : static_cast<int>(Done() * kByteScale / m_toFetch);
    }
    return static_cast<int>(std::min<std::size_t>(m_handled, INT_MAX));
}

int RunProgress::Permille() const {
    const int maximum = BarMaximum();
    return maximum <= 0 ? 0
                        : static_cast<int>(static_cast<long long>(BarPosition()) * 1000 / maximum);
}

}  // namespace vestrel
