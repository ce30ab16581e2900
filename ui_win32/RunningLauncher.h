// A second start in a game folder brings the launcher already running there to the front.
#pragma once

#include <filesystem>

namespace vestrel {

// Brings the main window of the launcher that runs from folder to the front (restored if it was
// minimised; its options dialog above it if open); true when there was one.
bool BringRunningLauncherToFront(const std::filesystem::path& folder);

}  // namespace vestrel
