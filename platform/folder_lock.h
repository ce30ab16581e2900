// One launcher per game folder: a lock in the folder that the running launcher holds for its
// whole life. Two launchers in one folder would fetch every file twice and the close of one
// would delete the list the other still reads. The system lets go of the lock when the process
// ends, however it ends, so a killed launcher never keeps the next one out.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vestrel {

// The lock file's name in the game folder (gone again once its launcher has ended, on Windows
// and after a normal end on Linux).
inline constexpr const char* kFolderLockName = "vestrel.lock";

class FolderLock {
public:
    enum class State {
        Taken,          // this process holds the folder now
        HeldByAnother,  // another process holds it
        Unavailable,    // the folder takes no lock file (read-only, say): nothing is held
    };

    // Tries to take the lock of folder, without waiting.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State GetState() const { return m_state; }

private:
    void Release() noexcept;

    std::filesystem::path m_file;
    State m_state = State::Unavailable;
    std::intptr_t m_native = -1;  // the open lock file: a descriptor, or a Windows handle
};

}  // namespace vestrel
