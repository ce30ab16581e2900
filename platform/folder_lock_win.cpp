// The folder lock on Windows: see folder_lock.h. The lock file is opened with no sharing, so no
// other process can open it while the launcher runs; it is hidden, never inherited by the
// programs the launcher starts, and deleted by the system when its handle closes, which the
// system does when the process ends, however it ends.
#include "folder_lock.h"

#include <utility>

#include "windows_support.h"

namespace vestrel {

FolderLock::FolderLock(const std::filesystem::path& folder) : m_file(folder / kFolderLockName) {
    HANDLE file =
        ::CreateFileW(m_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        m_state = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                      ? State::HeldByAnother
                      : State::Unavailable;
        return;
    }
    m_native = reinterpret_cast<std::intptr_t>(file);
    m_state = State::Taken;
}

void FolderLock::Release() noexcept {
    if (m_native == -1) {
        return;
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(m_native, -1)));
}

}  // namespace vestrel
