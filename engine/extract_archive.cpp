// Unpacking one 7z archive with libarchive. Every file item goes to a temporary sibling of its
// target and is renamed over the target only after the library delivered all of its data with
// no error (libarchive checks the stored CRC at the end of the item), so a failure, or a kill
// of the process, leaves either the old file or the new one, never a part of either.
#include "extract_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "paths.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

// The archive file is read in blocks of this size.
constexpr size_t kReadBlockSize = 1 << 20;
// Decoded data arrive in blocks of about 64 KiB; they are gathered up to this size before each
// write so that large files cost few system calls.
constexpr size_t kWriteBufferSize = 1 << 20;

struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;

// 7z stores names in UTF-16; libarchive converts them to the calling thread's locale, which is
// "C" in a program that never set one and then refuses every name outside ASCII. Extraction
// runs under a UTF-8 locale for this thread only, so names come out as the UTF-8 that Linux
// file names use whatever the process locale is.
class ThreadUtf8Locale {
public:
    ThreadUtf8Locale() {
        m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (m_locale != static_cast<locale_t>(0)) {
            m_previous = uselocale(m_locale);
        }
    }
    ~ThreadUtf8Locale() {
        if (m_locale != static_cast<locale_t>(0)) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
};

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

// libarchive names a coder it cannot decode only by its 7z codec id; the operator who made the
// archive knows the method by its name.
std::string_view MethodName(unsigned long codecId) {
    switch (codecId) {
        case 0x40109:
            return "Deflate64";
        case 0x30401:
            return "PPMd";
        case 0xa:
            return "ARM64";
        case 0xb:
            return "RISCV";
        case 0x20302:
            return "Swap2";
        case 0x20304:
            return "Swap4";
        case 0x6f10701:
            return "7zAES encryption";
        default:
            return {};
    }
}

std::string LibraryMessage(archive* reader, std::string_view fallback) {
    const char* text = archive_error_string(reader);
    if (text == nullptr || *text == '\0') {
        return std::string(fallback);
    }
    std::string message = text;
    constexpr std::string_view kCodecId = "codec ID: ";
    size_t at = message.find(kCodecId);
    if (at != std::string::npos) {
        std::string_view name =
            MethodName(std::strtoul(message.c_str() + at + kCodecId.size(), nullptr, 16));
        if (!name.empty()) {
            message += " (" + std::string(name) + ", a method this reader does not support)";
        }
    }
    return message;
}

// What a stored path means under the destination: its components with "." and empty ones
// dropped and ".." applied, or nothing when the path may not be written at all (absolute, a
// drive or stream colon, backslash-led, or leading out of the destination).
std::optional<std::vector<std::string>> ContainedComponents(std::string_view stored) {
    if (stored.empty() || stored.front() == '/' || stored.front() == '\\' ||
        stored.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= stored.size()) {
        size_t end = stored.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = stored.size();
        }
        std::string_view part = stored.substr(start, end - start);
        if (part == "..") {
            if (components.empty()) {
                return std::nullopt;
            }
            components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return components;
}

bool IsFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file being written beside its target. It replaces the target only through Commit; on every
// other way out it is closed and removed, and the target stays as it was.
class TemporarySibling {
public:
    explicit TemporarySibling(const fs::path& target) : m_target(target) {
        std::string pattern = (target.parent_path() / ".vestrel-extract-XXXXXX").string();
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            int error = errno;
            throw IoError("Cannot create a file in " + target.parent_path().string() + ": " +
                              SystemErrorText(error),
                          error);
        }
        m_path = std::move(pattern);
        m_buffer.reserve(kWriteBufferSize);
    }

    ~TemporarySibling() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_committed) {
            ::unlink(m_path.c_str());
        }
    }
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    // Places the block at offset; data normally arrive back to back, a gap is left as a hole.
    void Write(const void* data, size_t size, int64_t offset) {
        if (offset != m_end) {
            Flush();
            if (::lseek(m_fd, offset, SEEK_SET) < 0) {
                Fail("Cannot write", errno);
            }
            m_end = offset;
        }
        const char* bytes = static_cast<const char*>(data);
        m_end += static_cast<int64_t>(size);
        if (m_buffer.empty() && size >= kWriteBufferSize) {
            WriteAll(bytes, size);
            return;
        }
        while (size > 0) {
            size_t take = std::min(size, kWriteBufferSize - m_buffer.size());
            m_buffer.insert(m_buffer.end(), bytes, bytes + take);
            bytes += take;
            size -= take;
            if (m_buffer.size() == kWriteBufferSize) {
                Flush();
            }
        }
    }

    // Writes out the rest, gives the file its permissions and stored times, and renames it over
    // the target.
    void Commit(mode_t permissions, const timespec times[2]) {
        Flush();
        if (m_end > m_length && ::ftruncate(m_fd, m_end) != 0) {
            Fail("Cannot write", errno);
        }
        if (::fchmod(m_fd, permissions) != 0) {
            Fail("Cannot set the permissions of", errno);
        }
        if (::futimens(m_fd, times) != 0) {
            Fail("Cannot set the times of", errno);
        }
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) {
            Fail("Cannot write", errno);
        }
        if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
            Fail("Cannot replace", errno);
        }
        m_committed = true;
    }

private:
    void Flush() {
        if (!m_buffer.empty()) {
            WriteAll(m_buffer.data(), m_buffer.size());
            m_buffer.clear();
        }
    }

    void WriteAll(const char* bytes, size_t size) {
        while (size > 0) {
            ssize_t written = ::write(m_fd, bytes, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail("Cannot write", errno);
            }
            bytes += written;
            size -= static_cast<size_t>(written);
            m_length += written;
        }
    }

    [[noreturn]] void Fail(const std::string& what, int error) {
        throw IoError(what + " " + m_target.string() + ": " + SystemErrorText(error), error);
    }

    fs::path m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
    std::vector<char> m_buffer;
    int64_t m_end = 0;     // where the data written so far end, holes included
    int64_t m_length = 0;  // how far the file's bytes reach after the last write
};

class Extraction {
public:
    Extraction(const fs::path& archivePath, const fs::path& destination)
        : m_archivePath(archivePath), m_destination(destination) {}

    void Run() {
        ArchiveReader reader(archive_read_new());
        if (!reader) {
            throw Error("Cannot read archive " + m_archivePath.string() + ": out of memory");
        }
        archive_read_support_format_7zip(reader.get());
        if (archive_read_open_filename(reader.get(), m_archivePath.c_str(), kReadBlockSize) !=
            ARCHIVE_OK) {
            throw Error("Cannot open archive " + m_archivePath.string() + ": " +
                        LibraryMessage(reader.get(), "not a readable 7z archive"));
        }
        for (;;) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status != ARCHIVE_OK) {
                // A warning here means a name that cannot be converted: no sound output path.
                throw Error("Cannot read archive " + m_archivePath.string() + ": " +
                            LibraryMessage(reader.get(), "the archive is damaged or truncated"));
            }
            ExtractItem(reader.get(), entry);
        }
    }

private:
    void ExtractItem(archive* reader, archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        std::string stored = name != nullptr ? name : "";
        if (archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_filetype(entry) == AE_IFLNK) {
            throw Error("Archive " + m_archivePath.string() + " holds the link \"" + stored +
                        "\"; links are not extracted");
        }
        std::optional<std::vector<std::string>> components = ContainedComponents(stored);
        if (!components) {
            throw Error("Archive " + m_archivePath.string() + " holds \"" + stored +
                        "\", which lies outside the destination folder");
        }
        // Matched without regard to letter case where the exact name is missing, as the list's
        // paths are: an item "l2.ini" replaces an existing "L2.ini" instead of standing beside
        // it (and being fetched again at every check).
        std::string relative;
        for (const std::string& component : *components) {
            relative += (relative.empty() ? "" : "/") + component;
        }
        const fs::path output = ResolveRelative(m_destination, relative);

        mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            // No folder is created: one the archive names must already be there.
            if (!IsFolder(output)) {
                throw Error("Cannot extract \"" + stored + "\" from " + m_archivePath.string() +
                            ": folder " + output.string() + " does not exist");
            }
            return;
        }
        if (type != AE_IFREG && type != 0) {
            throw Error("Archive " + m_archivePath.string() + " holds \"" + stored +
                        "\", which is neither a file nor a folder");
        }
        if (components->empty()) {
            throw Error("Archive " + m_archivePath.string() + " holds a file named \"" + stored +
                        "\", which names no file in the destination folder");
        }
        if (!IsFolder(output.parent_path())) {
            throw Error("Cannot extract \"" + stored + "\" from " + m_archivePath.string() +
                        ": folder " + output.parent_path().string() + " does not exist");
        }
        WriteFileItem(reader, entry, stored, output);
    }

    void WriteFileItem(archive* reader, archive_entry* entry, const std::string& stored,
                       const fs::path& output) {
        mode_t permissions = PermissionsFor(entry, output);
        TemporarySibling file(output);
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status != ARCHIVE_OK) {
                // A CRC mismatch of a stored item comes as a warning after its last block; any
                // outcome but a clean block means the data cannot be trusted.
                throw Error("Cannot extract \"" + stored + "\" from " + m_archivePath.string() +
                            ": " + LibraryMessage(reader, "data error"));
            }
            if (size > 0) {
                file.Write(block, size, offset);
            }
        }
        timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_nsec = UTIME_OMIT;
        if (archive_entry_atime_is_set(entry)) {
            times[0].tv_sec = archive_entry_atime(entry);
            times[0].tv_nsec = archive_entry_atime_nsec(entry);
        }
        if (archive_entry_mtime_is_set(entry)) {
            times[1].tv_sec = archive_entry_mtime(entry);
            times[1].tv_nsec = archive_entry_mtime_nsec(entry);
        }
        file.Commit(permissions, times);
    }

    // A replaced file keeps its permissions, as one rewritten in place would; a new one is
    // 0644. Either gains execute permission, for those who may read it, when the archive marks
    // the item executable (the launcher's own new executable must be able to run). A target
    // without write permission is read-only to us and is not replaced.
    mode_t PermissionsFor(archive_entry* entry, const fs::path& output) {
        mode_t permissions = 0644;
        struct stat info {};
        if (::stat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if ((info.st_mode & S_IWUSR) == 0) {
                throw IoError("Cannot replace " + output.string() + ": the file is read-only",
                              EACCES);
            }
            permissions = info.st_mode & 0777;
        }
        if ((archive_entry_perm(entry) & 0111) != 0) {
            permissions |= (permissions & 0444) >> 2;
        }
        return permissions;
    }

    const fs::path& m_archivePath;
    const fs::path& m_destination;
};

}  // namespace

bool ArchiveSupportAvailable() {
    ArchiveReader reader(archive_read_new());
    return reader && archive_read_support_format_7zip(reader.get()) == ARCHIVE_OK;
}

void ExtractArchive(const std::filesystem::path& archive,
                    const std::filesystem::path& destination) {
    ThreadUtf8Locale utf8;
    Extraction(archive, destination).Run();
}

}  // namespace vestrel
