// Reading and flushing files by descriptor in one form on every system: files open in binary,
// are never inherited by programs the launcher starts, may be deleted or renamed while open,
// and are read at an offset without a shared position, so several threads can read one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "file_descriptor.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vestrel {

// An existing file opened for reading; on POSIX systems a FIFO standing there is not waited on.
// Invalid, with errno set, when it cannot be opened.
FileDescriptor OpenForReading(const std::filesystem::path& file);

// Reads up to size bytes at offset: the count read (0 at the end), or -1 with errno set.
long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// Tells the system the file will be read from start to end (where it takes such advice).
void AdviseSequential(int fd);

// Flushes the file's data to the disk: 0, or the errno value of the failure.
int SyncFile(int fd);

// A second descriptor of the same open file, not inherited: invalid with errno set on failure.
FileDescriptor DuplicateDescriptor(int fd);

struct FileStatus {
    bool regular = false;
    bool folder = false;
    std::uint64_t size = 0;
    // Someone may write it: a write permission bit is set, or on Windows it is not read-only.
    bool writable = false;
    // The permission bits (on Windows 0666, or 0444 for a read-only file; 0777 for a folder),
    // and on POSIX systems the owner and the group.
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    timespec modified{};  // since 1970
};

// What fd is: 0, or the errno value of the failure.
int StatusOf(int fd, FileStatus& status);
// What the path names, links followed: 0, or the errno value of the failure (ENOENT: nothing).
int StatusOfPath(const std::filesystem::path& path, FileStatus& status);

// What name is in the folder open at folder (see OpenFolderBeneath), a link standing there not
// followed: a link is neither a regular file nor a folder. 0, or the errno value of the failure
// (ENOENT: nothing).
int StatusOfEntry(int folder, const std::filesystem::path& name, FileStatus& status);

// The size of the file system holding the folder open at folder, and how much of it an ordinary
// user may still fill: 0, or the errno value of the failure.
int SpaceOf(int folder, std::uint64_t& total, std::uint64_t& available);

// A new file at file that only this user may read or write, for secrets; nothing is replaced
// (EEXIST when something is there). Invalid with errno set on failure.
FileDescriptor CreatePrivateFile(const std::filesystem::path& file);

// Whether this process may create files in folder, or write file, by the system's own check
// for the effective user (on Windows: the read-only attribute; access lists show at the write).
bool MayCreateIn(const std::filesystem::path& folder);
bool MayWrite(const std::filesystem::path& file);

// Gives the new file at fd the permissions of the file it replaces, and the owner too when we
// run as root: 0, or the errno value of the failure. Nothing to do on Windows.
int KeepPermissions(int fd, const FileStatus& replaced);

// Moves fd's position to offset: 0, or the errno value of the failure.
int SeekTo(int fd, std::uint64_t offset);

// Sets the permission bits of the file at fd (POSIX systems; Windows has none to set): 0, or
// the errno value of the failure.
int SetPermissions(int fd, std::uint32_t mode);

// A time of SetFileTimes whose tv_nsec is this is left as it is.
#ifdef _WIN32
inline constexpr long kTimeLeftAlone = -2;
#else
inline constexpr long kTimeLeftAlone = UTIME_OMIT;
#endif

// Sets the access (times[0]) and modification (times[1]) times of the file at fd, in seconds and
// nanoseconds since 1970: 0, or the errno value of the failure.
int SetFileTimes(int fd, const timespec times[2]);

// A new file, for writing, named pattern (UTF-8) with its final "XXXXXX" replaced by characters
// that make the name unused; pattern then holds the name. Invalid with errno set on failure.
FileDescriptor CreateUniqueFile(std::string& pattern);

// Writes everything written to the file system that holds folder to the disk, where the
// system lets an ordinary user ask for that (not on Windows).
void SyncFileSystem(const std::filesystem::path& folder);

// Makes a rename in folder durable where the system needs a flush of the folder for it.
void SyncFolder(const std::filesystem::path& folder);

// Deletes a file by name, also while it is open: 0, or the errno value of the failure.
int RemoveFile(const std::filesystem::path& file);

// A folder whose files are opened by relative paths many times over. POSIX systems hold the
// folder open and look only below it; elsewhere the relative path is joined to the folder's.
class FolderReader {
public:
    explicit FolderReader(std::filesystem::path folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    const std::filesystem::path& Path() const { return m_folder; }
    // relative uses "/" between components (UTF-8). Invalid with errno set on failure.
    FileDescriptor Open(const std::string& relative) const;
    // True when relative names a regular file (after a failed Open: there, but not readable).
    bool IsRegularFile(const std::string& relative) const;

private:
    std::filesystem::path m_folder;
    int m_fd = -1;
};

}  // namespace vestrel
