// A file's bytes seen as memory: the system reads (or writes back) the pages as they are
// touched, so a large file is used without being read into the process's own memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vestrel {

class FileMap {
public:
    // Maps the first size bytes of the file open at fd, for reading, or for reading and writing
    // (the file must be open for both, and at least size bytes long). Throws IoError with the
    // system's error number when the system refuses. A size of 0 maps nothing.
    FileMap(int fd, std::uint64_t size, bool writable);
    ~FileMap();
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    const std::uint8_t* Data() const { return m_data; }
    std::uint8_t* WritableData() { return m_data; }
    std::size_t Size() const { return m_size; }

    // Hands the pages written through the map to the file: once it returns, reading the file
    // gives what was written.
    void Flush();

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_writable = false;
#ifdef _WIN32
    void* m_mapping = nullptr;  // the section object behind the view
#endif
};

// Sets the size of the file open at fd and makes the system allocate its blocks now, so that
// writing through a map never meets a full disk: 0, or the errno value of the failure.
int ReserveFileSize(int fd, std::uint64_t size);

}  // namespace vestrel
