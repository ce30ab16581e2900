// What a run shows of its downloads: the bytes to fetch as the comparisons find them, the
// bytes fetched, the speed, and from those the status line's text, the total bar's position
// and the taskbar's. The run feeds it; time is given by the caller (tests pass their own).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "speed_meter.h"

namespace vestrel {

class RunProgress {
public:
    using Clock = std::chrono::steady_clock;

    // How often the status line and the taskbar change at most: a figure that changes faster
    // cannot be read.
    static constexpr std::chrono::milliseconds kInterval{250};
    // The total bar's maximum while it counts bytes; a thousandth is finer than it can draw.
    static constexpr int kByteScale = 1000;
    // How long the downloads run before their figures replace the file names: a run whose
    // downloads end sooner has no use for a speed.
    static constexpr std::chrono::milliseconds kShowAfter{1000};

    explicit RunProgress(std::size_t entries) : m_entries(entries) {}

    // An entry's file differs and its archive, size bytes by the list, is to be fetched.
    void AddToFetch(std::uint64_t size) {
        m_toFetch += size;
        NoteScale();
    }
    // An entry counted by AddToFetch is not fetched after all (an earlier archive brought its
    // file, or its download failed).
    void RemoveFromFetch(std::uint64_t size) { m_toFetch -= std::min(size, m_toFetch); }
    // An entry counted by AddToFetch has its whole body.
    void Fetched(std::uint64_t size) { m_fetched += size; }
    // Every entry has been compared: the amount to fetch is known (until an archive changes
    // files that were compared already, which only makes it smaller).
    void AllCompared() {
        m_allCompared = true;
        NoteScale();
    }

    // Where the run stands at one moment.
    struct Moment {
        Clock::time_point now;
        std::size_t handled = 0;    // entries the run is past
        std::uint64_t running = 0;  // bytes the downloads still going have, of their sizes
        std::uint64_t arrived = 0;  // bytes every download received from the network
    };
    // Notes the moment; true when the status line and the taskbar are due to change.
    bool Note(const Moment& moment);

    // The status line's text once the run has downloaded for kShowAfter; nothing before,
    // while the file name the run fetches is the better word.
    std::optional<std::string> StatusText() const;
    // The total bar: bytes fetched of the bytes to fetch where those are known, otherwise the
    // entries handled of all entries.
    int BarMaximum() const;
    int BarPosition() const;
    // The run's progress in thousandths for the taskbar.
    int Permille() const;

private:
    // Once the bar counts bytes it keeps counting them for the run, so that it does not jump
    // between two scales when a download fails.
    void NoteScale() { m_byBytes = m_byBytes || (m_allCompared && m_toFetch > 0); }
    bool ByBytes() const { return m_byBytes; }
    std::uint64_t Done() const { return std::min(m_fetched + m_running, m_toFetch); }

    std::size_t m_entries;
    std::uint64_t m_toFetch = 0;
    std::uint64_t m_fetched = 0;
    bool m_allCompared = false;
    bool m_byBytes = false;
    std::size_t m_handled = 0;
    std::uint64_t m_running = 0;
    SpeedMeter m_speed;
    std::optional<Clock::time_point> m_lastDue;
    std::optional<Clock::time_point> m_downloadsSeen;  // when bytes were first seen arriving
    bool m_showing = false;
};

}  // namespace vestrel
