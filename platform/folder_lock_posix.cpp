// The folder lock on POSIX systems: see folder_lock.h. An exclusive flock on a file in the
// folder; flock belongs to the open file, so a program the launcher starts (the descriptor is
// close-on-exec) holds nothing, and the kernel drops it when the process ends.
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vestrel {

namespace {

bool SameFile(int fd, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : m_file(folder / kFolderLockName) {
    // The holder removes the file when it ends: a lock taken on a file that was removed (or
    // replaced) meanwhile guards nothing, so it is taken again on the file now there.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            m_state = State::Unavailable;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            m_state = error == EWOULDBLOCK ? State::HeldByAnother : State::Unavailable;
            return;
        }
        if (SameFile(fd, m_file)) {
            m_native = fd;
            m_state = State::Taken;
            return;
        }
        ::close(fd);
    }
    m_state = State::Unavailable;
}

void FolderLock::Release() noexcept {
    if (m_native < 0) {
        return;
    }
    // Removed while still held, so that nobody takes the lock on a file about to go.
    ::unlink(m_file.c_str());
    ::close(static_cast<int>(std::exchange(m_native, -1)));
}

}  // namespace vestrel
