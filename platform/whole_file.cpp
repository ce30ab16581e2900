// Reading a whole regular file into one buffer: see whole_file.h.
#include "whole_file.h"

#include <cerrno>
#include <cstring>

#include "file_descriptor.h"
#include "file_io.h"

namespace vestrel {

// Checks type and size on the open descriptor, then reads by offset until a read returns nothing,
// doubling the buffer when the file outgrows it. An error before the allocation leaves bytes as it
// was; a later one can leave partial data there.
int ReadWholeFile(const std::filesystem::path& file, std::size_t maxSize, FileBytes& bytes) {
    FileDescriptor fd = OpenForReading(file);
    if (fd.Get() < 0) {
        return errno;
    }
    FileStatus info;
    if (const int error = StatusOf(fd.Get(), info); error != 0) {
        return error;
    }
    if (!info.regular) {
        return info.folder ? EISDIR : EINVAL;
    }
    if (info.size > maxSize) {
        return EFBIG;
    }
    // One spare byte shows whether the file grew since its size was taken.
    std::size_t capacity = static_cast<std::size_t>(info.size) + 1;
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    bytes.size = 0;
    for (;;) {
        // A full buffer already larger than maxSize proves the file is too big, so it is not grown
        // again.
        if (bytes.size == capacity) {
            if (capacity > maxSize) {
                return EFBIG;
            }
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
        }
        const long long got =
            ReadAt(fd.Get(), bytes.data.get() + bytes.size, capacity - bytes.size, bytes.size);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            // Doubling can overshoot the cap: with maxSize 100, a capacity of 61 becomes 122, and
            // 110 bytes read must still give EFBIG.
            return bytes.size > maxSize ? EFBIG : 0;
        }
        bytes.size += static_cast<std::size_t>(got);
    }
}

}  // namespace vestrel
