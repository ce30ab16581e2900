// A hook for timing the launcher's start: with VESTREL_REPORT_FIRST_PAINT set to a file path,
// a window's first paint writes the monotonic clock (steady_clock, in nanoseconds, as
// decimal text) to that file. bench/startup compares the launcher with a bare window by it.
// Unset, as for every player, it does nothing.
#pragma once

namespace vestrel {

inline constexpr char kReportFirstPaintVariable[] = "VESTREL_REPORT_FIRST_PAINT";

// Call at the end of a window's first paint event.
void ReportFirstPaint();

}  // namespace vestrel
