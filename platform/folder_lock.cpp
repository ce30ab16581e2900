// What the folder lock does the same way on every system: see folder_lock.h.
#include "folder_lock.h"

#include <utility>

namespace vestrel {

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_file(std::move(other.m_file)),
      m_state(std::exchange(other.m_state, State::Unavailable)),
      m_native(std::exchange(other.m_native, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_file = std::move(other.m_file);
        m_state = std::exchange(other.m_state, State::Unavailable);
        m_native = std::exchange(other.m_native, -1);
    }
    return *this;
}

}  // namespace vestrel
