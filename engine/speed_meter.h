// The speed of a run's downloads, smoothed: bytes that arrived over the last few seconds,
// whichever files they belonged to, so the figure neither jumps when one file ends and the
// next begins nor follows one slow file. Time is given by the caller (tests pass their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace vestrel {

class SpeedMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Over how long the speed is averaged, and how long the downloads must have run before it
    // counts as known: the first moments of a transfer (connections opening, TCP's slow start)
    // say little about the rest.
    static constexpr std::chrono::milliseconds kWindow{8000};
    static constexpr std::chrono::milliseconds kWarmUp{1000};

    // arrived: every byte the downloads have received from the network up to now (a part kept
    // from an earlier run is not counted: it did not arrive now).
    void Sample(Clock::time_point now, std::uint64_t arrived);
    // Bytes a second over the window; nothing until the downloads have run for kWarmUp.
    std::optional<double> BytesPerSecond() const;

private:
    struct Point {
        Clock::time_point at;
        std::uint64_t arrived;
    };
    std::deque<Point> m_points;  // oldest first, spanning at most kWindow
    std::optional<Clock::time_point> m_firstBytes;
};

}  // namespace vestrel
