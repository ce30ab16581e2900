// File reading and flushing on POSIX systems: see file_io.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"

namespace vestrel {

// Carries out the file operations as thin wrappers over POSIX calls, mostly turning a failed call
// into its errno value or an invalid descriptor. The status queries differ only in how they reach
// the file, and share one conversion from the system's structure. Descriptors opened here are
// close-on-exec, so programs started later do not inherit them. The folder reader keeps one folder
// handle and resolves relative names against it, falling back to joined paths when that handle
// could not be opened.
FileDescriptor OpenForReading(const std::filesystem::path& file) {
    return FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        // Only an interrupted read is repeated. A short count goes back as it is, so a caller that
        // needs the whole range must ask again from offset plus that count.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

void AdviseSequential(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int SyncFile(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

FileDescriptor DuplicateDescriptor(int fd) {
    // Both descriptors share one file position, so SeekTo on either moves the other; ReadAt
    // neither uses nor changes it.
    return FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

namespace {

// A symbolic link, which only StatusOfEntry can hand in, leaves both regular and folder false. The
// mask 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
// bits, and drops the file type.
void Fill(const struct stat& info, FileStatus& status) {
    status.regular = S_ISREG(info.st_mode);
    status.folder = S_ISDIR(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    status.mode = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.modified = info.st_mtim;
}

}  // namespace

int StatusOf(int fd, FileStatus& status) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    Fill(info, status);
    return 0;
}

int StatusOfPath(const std::filesystem::path& path, FileStatus& status) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno;
    }
    Fill(info, status);
    return 0;
}

int StatusOfEntry(int folder, const std::filesystem::path& name, FileStatus& status) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    Fill(info, status);
    return 0;
}

int SpaceOf(int folder, std::uint64_t& total, std::uint64_t& available) {
    struct statvfs disk {};
    if (::fstatvfs(folder, &disk) != 0) {
        return errno;
    }
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes make 4096000. Widening
    // before the multiplication keeps large disks from overflowing where the block count is a
    // 32-bit type.
    total = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
    // f_bavail leaves out the blocks reserved for root, which f_bfree would include.
    available = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return 0;
}

FileDescriptor CreatePrivateFile(const std::filesystem::path& file) {
    FileDescriptor created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // The umask may only take bits away, but one that keeps even the owner out is undone here.
    if (created.Valid() && ::fchmod(created.Get(), 0600) != 0) {
        // Closing and unlinking may overwrite errno, so the reason for the failure is kept aside
        // and put back for the caller.
        const int error = errno;
        created.Close();
        ::unlink(file.c_str());
        errno = error;
        return FileDescriptor();
    }
    return created;
}

bool MayCreateIn(const std::filesystem::path& folder) {
    // Adding a name to a folder takes search permission as well as write permission, hence both
    // bits.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool MayWrite(const std::filesystem::path& file) {
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

int KeepPermissions(int fd, const FileStatus& replaced) {
    if (::fchmod(fd, static_cast<mode_t>(replaced.mode)) != 0) {
        return errno;
    }
    if (::geteuid() == 0) {
        // Keep the owner when root edits another user's file; a failure costs nothing.
        [[maybe_unused]] const int ignored = ::fchown(fd, replaced.owner, replaced.group);
    }
    return 0;
}

int SeekTo(int fd, std::uint64_t offset) {
    // lseek returns the new position, which is rarely 0, so only a negative result means failure.
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int SetPermissions(int fd, std::uint32_t mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int SetFileTimes(int fd, const timespec times[2]) {
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

FileDescriptor CreateUniqueFile(std::string& pattern) {
    // mkostemp writes the chosen name into the string's own buffer, and fails with EINVAL unless
    // the pattern ends in "XXXXXX".
    return FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
}

void SyncFileSystem(const std::filesystem::path& folder) {
    if (FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.Valid()) {
        ::syncfs(fd.Get());
    }
}

void SyncFolder(const std::filesystem::path& folder) {
    // Opened for reading, because fsync refuses an O_PATH descriptor. A folder that cannot be
    // opened is passed over silently.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        ::fsync(dir.Get());
    }
}

int RemoveFile(const std::filesystem::path& file) {
    return ::unlink(file.c_str()) == 0 ? 0 : errno;
}

// m_fd is opened from m_folder, not from the parameter, which has been moved from by then; this
// relies on m_folder being declared first.
FolderReader::FolderReader(std::filesystem::path folder)
    : m_folder(std::move(folder)),
      m_fd(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderReader::~FolderReader() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileDescriptor FolderReader::Open(const std::string& relative) const {
    // Non-blocking, so a FIFO standing there is not waited on.
    if (m_fd < 0) {
        return OpenForReading(m_folder / relative);
    }
    return FileDescriptor(::openat(m_fd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

bool FolderReader::IsRegularFile(const std::string& relative) const {
    struct stat info {};
    const int at = m_fd < 0 ? AT_FDCWD : m_fd;
    const std::string path = m_fd < 0 ? (m_folder / relative).string() : relative;
    // With flags 0 a link is followed, so a link to a regular file counts as one. The check needs
    // no read permission on the file itself.
    return ::fstatat(at, path.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace vestrel
