// An open file descriptor (the C runtime's, on Windows) owned by one object and closed when it
// goes; writing a whole buffer to one.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace vestrel {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    int Release() noexcept { return std::exchange(m_fd, -1); }
    // Closes now: 0, or the errno value a close can carry (a delayed write failure).
    int Close() noexcept {
        if (m_fd < 0) {
            return 0;
        }
        return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Writes every byte, going on after short writes and interruptions: 0, or the errno value of
// the write that failed.
inline int WriteAll(int fd, const char* bytes, std::size_t size) noexcept {
    // Windows' write takes at most an int's worth at a time.
    constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size < kLargestWrite ? size : kLargestWrite);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace vestrel
