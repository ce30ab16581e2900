// One launcher per game folder, for both front ends: a start in a folder whose launcher already
// runs brings that launcher's window to the front and ends, instead of fetching every file a
// second time beside it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "folder_lock.h"

namespace vestrel {

// Takes the game folder's lock. While another launcher holds it, asks that one to come to the
// front (bringOtherToFront: true once it has been asked) and gives nothing back: this start is
// to end. The other may be ending (the self-update's script restarts the launcher as the old
// one goes) or not have its window yet, so the lock and the request are tried again until
// patience runs out; then, too, nothing: the folder has its launcher. A folder that takes no
// lock (read-only) gives a lock that holds nothing, and the launcher runs.
std::optional<FolderLock> TakeGameFolder(
    const std::filesystem::path& folder, const std::function<bool()>& bringOtherToFront,
    std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace vestrel
