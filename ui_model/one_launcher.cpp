// One launcher per game folder: see one_launcher.h.
#include "one_launcher.h"

#include <thread>

namespace vestrel {

std::optional<FolderLock> TakeGameFolder(const std::filesystem::path& folder,
                                         const std::function<bool()>& bringOtherToFront,
                                         std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        FolderLock lock(folder);
        if (lock.GetState() != FolderLock::State::HeldByAnother) {
            return lock;
        }
        if (bringOtherToFront()) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace vestrel
