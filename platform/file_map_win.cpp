// Mapping files on Windows: a section object over the file and one view of it.
#include <io.h>

#include <cerrno>
#include <limits>

#include "errors.h"
#include "file_map.h"
#include "windows_support.h"

namespace vestrel {

namespace {

// Maps a file through a section object and one view of it, both kept until the destructor lets
// them go. A size of 0 creates neither, so the null data pointer makes Flush and the destructor do
// nothing. ReserveFileSize works on the descriptor alone, without a map.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

[[noreturn]] void ThrowMapError(DWORD error) {
    const int code = ErrnoFromWindowsError(error);
    throw IoError("Cannot map the file: system error " + std::to_string(error), code);
}

}  // namespace

FileMap::FileMap(int fd, std::uint64_t size, bool writable) : m_writable(writable) {
    if (size == 0) {
        return;
    }
    if (size > std::numeric_limits<std::size_t>::max()) {
        throw IoError("Cannot map the file: it is larger than the address space", EFBIG);
    }
    // The size goes in as two 32-bit halves: 0x100000010 gives 1 and 0x10.
    HANDLE mapping =
        ::CreateFileMappingW(HandleOf(fd), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                             static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) {
        ThrowMapError(::GetLastError());
    }
    void* view = ::MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0,
                                 static_cast<SIZE_T>(size));
    if (view == nullptr) {
        // Read before CloseHandle, which may replace the last error. The handle is closed by hand
        // because a constructor that throws never runs its destructor.
        const DWORD error = ::GetLastError();
        ::CloseHandle(mapping);
        ThrowMapError(error);
    }
    m_mapping = mapping;
    m_data = static_cast<std::uint8_t*>(view);
    m_size = static_cast<std::size_t>(size);
}

FileMap::~FileMap() {
    if (m_data != nullptr) {
        ::UnmapViewOfFile(m_data);
        ::CloseHandle(static_cast<HANDLE>(m_mapping));
    }
}

void FileMap::Flush() {
    // A length of 0 flushes from the start to the end of the view.
    if (m_writable && m_data != nullptr && ::FlushViewOfFile(m_data, 0) == 0) {
        ThrowMapError(::GetLastError());
    }
}

int ReserveFileSize(int fd, std::uint64_t size) {
    // Above this limit the signed QuadPart would turn negative.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return EFBIG;
    }
    // A file that is not sparse has all its clusters allocated when its end is set.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    HANDLE file = HandleOf(fd);
    // SetEndOfFile puts the end at the current file position, so the position moves first.
    if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(file) == 0) {
        return ErrnoFromWindowsError(::GetLastError());
    }
    // Back to the start, since the descriptor shares this position.
    end.QuadPart = 0;
    ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    return 0;
}

}  // namespace vestrel
