// Progress bar arithmetic: see gauge_model.h.
#include "gauge_model.h"

#include <algorithm>
#include <cstdint>

#include "errors.h"

namespace vestrel {

bool GaugeModel::SetMaximum(int maximum) {
    if (maximum < 0) {
        throw Error("Value must be between 1 and 2147483647");
    }
    const bool changed = maximum != m_maximum;
    m_maximum = maximum;
    m_position = std::min(m_position, m_maximum);
    return changed;
}

bool GaugeModel::SetPosition(int position) {
    const int before = Percent();
    m_position = std::clamp(position, 0, m_maximum);
    return Percent() != before;
}

bool GaugeModel::AddToPosition(int delta) {
    const std::int64_t sum = std::int64_t{m_position} + delta;
    return SetPosition(static_cast<int>(std::clamp<std::int64_t>(sum, 0, m_maximum)));
}

int GaugeModel::Percent() const {
    if (m_maximum <= 0) {
        return 0;
    }
    return static_cast<int>(std::int64_t{m_position} * 100 / m_maximum);
}

}  // namespace vestrel
