// The status line's account of a download: how much has arrived of how much, how fast and how
// long is left ("312 MB of 1.2 GB · 8.4 MB/s · 2 min left"), in the units a player reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vestrel {

struct DownloadFigures {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;    // nothing while the amount to fetch is not known
    std::optional<double> bytesPerSecond;  // nothing until the speed is known
};

// Bytes in decimal units: "1 byte", "512 bytes", "8.4 KB", "312 MB", "1.2 GB". Below ten units
// one decimal, from ten on none, so the text keeps its width while the figure grows.
std::string AmountText(std::uint64_t bytes);
// "8.4 MB/s", "512 B/s".
std::string SpeedText(double bytesPerSecond);
// "less than a second left", "45 s left", "2 min left", "1 h 5 min left".
std::string TimeLeftText(double seconds);
// The whole line: the amount, then the speed once known, then the time left once both the
// total and the speed are known and something is left.
std::string DownloadStatusText(const DownloadFigures& figures);

}  // namespace vestrel
