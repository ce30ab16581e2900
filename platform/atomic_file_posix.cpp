// Atomic file replacement on POSIX systems: see atomic_file.h.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "errors.h"

namespace vestrel {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

[[noreturn]] void Fail(const std::filesystem::path& file, int error) {
    throw IoError("Unable to write to " + file.string() + ": " + std::strerror(error), error);
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    std::string temporary = file.string() + ".XXXXXX";
    FileDescriptor fd(mkstemp(temporary.data()));
    if (fd.Get() < 0) {
        Fail(file, errno);
    }
    auto discard = [&](int error) {
        ::unlink(temporary.c_str());
        Fail(file, error);
    };
    if (fchmod(fd.Get(), mode) != 0) {
        discard(errno);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.Get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            discard(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0) {
        discard(errno);
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        discard(errno);
    }
}

}  // namespace vestrel
