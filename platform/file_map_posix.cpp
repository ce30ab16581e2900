// Mapping files on POSIX systems: mmap, shared with the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "errors.h"
#include "file_map.h"

namespace vestrel {

FileMap::FileMap(int fd, std::uint64_t size, bool writable) : m_writable(writable) {
    if (size == 0) {
        return;
    }
    if (size > std::numeric_limits<std::size_t>::max()) {
        throw IoError("Cannot map the file: it is larger than the address space", EFBIG);
    }
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size),
                        writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int error = errno;
        throw IoError(std::string("Cannot map the file: ") + std::strerror(error), error);
    }
    m_data = static_cast<std::uint8_t*>(data);
    m_size = static_cast<std::size_t>(size);
}

FileMap::~FileMap() {
    if (m_data != nullptr) {
        ::munmap(m_data, m_size);
    }
}

void FileMap::Flush() {
    // The map shares the file's pages: a read of the file already sees every write, and the
    // file's own flush (fsync) takes them to the disk. msync keeps that so where a system
    // does not share them.
    if (m_writable && m_data != nullptr && ::msync(m_data, m_size, MS_ASYNC) != 0) {
        const int error = errno;
        throw IoError(std::string("Cannot write the mapped file: ") + std::strerror(error), error);
    }
}

int ReserveFileSize(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return EFBIG;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return errno;
    }
    if (size == 0) {
        return 0;
    }
    // posix_fallocate reports its failure as its result, not in errno. A file system that
    // cannot allocate ahead has it done by the C library, block by block.
    const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    return error == EINTR ? ::posix_fallocate(fd, 0, static_cast<off_t>(size)) : error;
}

}  // namespace vestrel
