// A token bucket: the bytes a second that all of a run's downloads may receive together.
// Bytes are taken as they arrive, and the bucket may go into debt by one piece, so the rate
// over time is the limit however the pieces fall; while in debt a download waits (paused),
// and the next one to take a piece is whichever the driver resumes first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vestrel {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no limit, every Take succeeds.
    explicit RateLimit(std::uint64_t bytesPerSecond, Clock::time_point now = Clock::now());

    bool Limited() const { return m_rate > 0; }
    // Takes count bytes at now when the bucket is not in debt; false (nothing taken) when it
    // is: the caller waits.
    bool Take(std::size_t count, Clock::time_point now);
    // Whether a Take at now would succeed.
    bool Ready(Clock::time_point now);
    // How long from now until the debt is paid; zero when there is none.
    std::chrono::milliseconds Wait(Clock::time_point now);

private:
    // Bytes that may come at once after an idle moment: a tenth of a second's worth, so that
    // a rate measured over seconds stays within a few percent of the limit.
    static constexpr double kBurstSeconds = 0.1;

    void Refill(Clock::time_point now);

    double m_rate;
    double m_tokens;
    Clock::time_point m_last;
};

}  // namespace vestrel
