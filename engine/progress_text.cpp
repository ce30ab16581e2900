// The status line's account of a download: see progress_text.h.
#include "progress_text.h"

#include <cmath>

namespace vestrel {

namespace {

constexpr const char* kSeparator = " \xC2\xB7 ";  // a middle dot between blanks

// value in tenths of a unit, written with one decimal below ten units and none above; the
// decimal point is a point whatever the locale.
std::string TenthsText(std::uint64_t tenths, const char* unit) {
    std::string text;
    if (tenths < 100) {
        text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    } else {
        text = std::to_string((tenths + 5) / 10);
    }
    return text + " " + unit;
}

// The figure in the largest decimal unit that keeps it at one or more, rounded as shown, so
// that 999,960 bytes read "1.0 MB" and not "1000 KB".
std::string ScaledText(double value, const char* const* units, std::size_t unitCount) {
    std::size_t unit = 0;
    double scaled = value;
    for (;;) {
        // What the figure shows once rounded: tenths below ten, whole units above.
        const double shown = scaled < 9.95 ? std::round(scaled * 10) / 10 : std::round(scaled);
        if (shown < 1000 || unit + 1 == unitCount) {
            break;
        }
        scaled /= 1000;
        ++unit;
    }
    const auto tenths = static_cast<std::uint64_t>(std::llround(scaled * 10));
    return TenthsText(tenths, units[unit]);
}

}  // namespace

std::string AmountText(std::uint64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    return ScaledText(static_cast<double>(bytes), kUnits, std::size(kUnits));
}

std::string SpeedText(double bytesPerSecond) {
    if (bytesPerSecond < 999.5) {
        return std::to_string(std::llround(std::max(0.0, bytesPerSecond))) + " B/s";
    }
    static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
    return ScaledText(bytesPerSecond, kUnits, std::size(kUnits));
}

std::string TimeLeftText(double seconds) {
    if (seconds < 1) {
        return "less than a second left";
    }
    if (seconds < 59.5) {
        return std::to_string(std::llround(seconds)) + " s left";
    }
    const long long minutes = std::max(1LL, std::llround(seconds / 60));
    if (minutes < 60) {
        return std::to_string(minutes) + " min left";
    }
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    return std::to_string(hours) + " h" + (rest != 0 ? " " + std::to_string(rest) + " min" : "") +
           " left";
}

std::string DownloadStatusText(const DownloadFigures& figures) {
    std::string text = AmountText(figures.done);
    if (figures.total) {
        text += " of " + AmountText(std::max(*figures.total, figures.done));
    }
    const bool moving = figures.bytesPerSecond && *figures.bytesPerSecond > 0;
    if (moving) {
        text += kSeparator + SpeedText(*figures.bytesPerSecond);
    }
    if (moving && figures.total && *figures.total > figures.done) {
        const double left = static_cast<double>(*figures.total - figures.done);
        text += kSeparator + TimeLeftText(left / *figures.bytesPerSecond);
    }
    return text;
}

}  // namespace vestrel
