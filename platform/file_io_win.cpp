// File reading and flushing on Windows: see file_io.h. Descriptors are the C runtime's, each
// wrapping a handle opened here with the sharing that lets others read, write, rename and
// delete the file meanwhile, as on POSIX systems.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <vector>

#include "file_io.h"
#include "windows_support.h"

namespace vestrel {

namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The descriptor that owns handle from now on; invalid, handle closed and errno set, when the
// runtime has no room for one.
FileDescriptor Adopt(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        const int error = errno;
        ::CloseHandle(handle);
        errno = error;
    }
    return FileDescriptor(fd);
}

int LastErrno() {
    return ErrnoFromWindowsError(::GetLastError());
}

void FillAccess(DWORD attributes, FileStatus& status) {
    // A folder's read-only attribute does not stop files being made in it.
    status.writable = status.folder || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    status.mode = status.folder ? 0777 : status.writable ? 0666 : 0444;
}

constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

// Seconds and nanoseconds since 1970 as a FILETIME: 100 ns units since 1601.
FILETIME FileTimeOf(const timespec& time) {
    const unsigned long long units =
        static_cast<unsigned long long>(time.tv_sec + kSecondsFrom1601To1970) * 10000000ULL +
        static_cast<unsigned long long>(time.tv_nsec / 100);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(units);
    result.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return result;
}

timespec TimeOf(const FILETIME& time) {
    const unsigned long long units =
        (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    timespec result{};
    result.tv_sec = static_cast<time_t>(units / 10000000ULL) - kSecondsFrom1601To1970;
    result.tv_nsec = static_cast<long>(units % 10000000ULL) * 100;
    return result;
}

// The path of the folder open at fd, links resolved, as the system names it now.
bool FolderPath(int fd, std::filesystem::path& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            HandleOf(fd), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return false;
        }
        if (length < buffer.size()) {
            path = std::filesystem::path(std::wstring(buffer.data(), length));
            return true;
        }
        buffer.resize(length + 1);
    }
}

// A security descriptor that grants the current user everything and nobody else anything,
// inheriting nothing from the folder.
class PrivateSecurity {
public:
    bool Make() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
        const WinHandle owned(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        if (size == 0 || !::GetTokenInformation(token, TokenUser, m_user.data(), size, &size)) {
            return false;
        }
        const PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        m_acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(m_acl.data());
        return ::InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION) &&
               ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
               ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
               ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES* Attributes() {
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        return &m_attributes;
    }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;  // DWORD-aligned by the allocator
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace

FileDescriptor OpenForReading(const std::filesystem::path& file) {
    // Not inheritable (no security attributes). A folder does not open without backup
    // semantics, which readers of files never want.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = LastErrno();
        // Windows refuses a folder as access denied; the reader is told what it really is.
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
        }
        return FileDescriptor();
    }
    return Adopt(handle, _O_RDONLY);
}

long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd), buffer, want, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = ErrnoFromWindowsError(error);
        return -1;
    }
    return got;
}

void AdviseSequential(int /*fd*/) {
    // The cache manager notices sequential reads by itself.
}

int SyncFile(int fd) {
    return ::FlushFileBuffers(HandleOf(fd)) ? 0 : LastErrno();
}

FileDescriptor DuplicateDescriptor(int fd) {
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, HandleOf(fd), process, &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        errno = LastErrno();
        return FileDescriptor();
    }
    return Adopt(copy, 0);
}

int StatusOf(int fd, FileStatus& status) {
    const HANDLE handle = HandleOf(fd);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return LastErrno();
    }
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.folder && ::GetFileType(handle) == FILE_TYPE_DISK;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    FillAccess(info.dwFileAttributes, status);
    status.modified = TimeOf(info.ftLastWriteTime);
    return 0;
}

int StatusOfPath(const std::filesystem::path& path, FileStatus& status) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
        return LastErrno();
    }
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    FillAccess(info.dwFileAttributes, status);
    status.modified = TimeOf(info.ftLastWriteTime);
    return 0;
}

int StatusOfEntry(int folder, const std::filesystem::path& name, FileStatus& status) {
    std::filesystem::path path;
    if (!FolderPath(folder, path)) {
        return LastErrno();
    }
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW((path / name).c_str(), GetFileExInfoStandard, &info)) {
        return LastErrno();
    }
    // A symbolic link or junction is reported as itself, as lstat reports a link.
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.folder = !link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular =
        !link && !status.folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    FillAccess(info.dwFileAttributes, status);
    status.modified = TimeOf(info.ftLastWriteTime);
    return 0;
}

int SpaceOf(int folder, std::uint64_t& total, std::uint64_t& available) {
    std::filesystem::path path;
    ULARGE_INTEGER callerFree{}, size{};
    if (!FolderPath(folder, path) ||
        !::GetDiskFreeSpaceExW(path.c_str(), &callerFree, &size, nullptr)) {
        return LastErrno();
    }
    total = size.QuadPart;
    available = callerFree.QuadPart;
    return 0;
}

FileDescriptor CreatePrivateFile(const std::filesystem::path& file) {
    PrivateSecurity security;
    if (!security.Make()) {
        errno = LastErrno();
        return FileDescriptor();
    }
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, security.Attributes(),
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = LastErrno();
        return FileDescriptor();
    }
    return Adopt(handle, _O_WRONLY);
}

bool MayCreateIn(const std::filesystem::path& folder) {
    // The read-only attribute of a folder does not stop files being made in it.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MayWrite(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

int KeepPermissions(int /*fd*/, const FileStatus& /*replaced*/) {
    return 0;  // access lists belong to the folder the new file inherits from
}

int SeekTo(int fd, std::uint64_t offset) {
    return ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0 ? errno : 0;
}

int SetPermissions(int /*fd*/, std::uint32_t /*mode*/) {
    return 0;  // no permission bits; the new file inherits its folder's access list
}

int SetFileTimes(int fd, const timespec times[2]) {
    FILETIME access{};
    FILETIME modified{};
    const bool setAccess = times[0].tv_nsec != kTimeLeftAlone;
    const bool setModified = times[1].tv_nsec != kTimeLeftAlone;
    if (setAccess) {
        access = FileTimeOf(times[0]);
    }
    if (setModified) {
        modified = FileTimeOf(times[1]);
    }
    return ::SetFileTime(HandleOf(fd), nullptr, setAccess ? &access : nullptr,
                         setModified ? &modified : nullptr)
               ? 0
               : LastErrno();
}

FileDescriptor CreateUniqueFile(std::string& pattern) {
    constexpr std::string_view kPlaceholder = "XXXXXX";
    if (!pattern.ends_with(kPlaceholder)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint64_t bits = generator();
        for (std::size_t at = pattern.size() - kPlaceholder.size(); at < pattern.size(); ++at) {
            pattern[at] = kLetters[bits % (sizeof kLetters - 1)];
            bits /= sizeof kLetters - 1;
        }
        const HANDLE handle =
            ::CreateFileW(PathFromUtf8(pattern).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return Adopt(handle, 0);
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    errno = LastErrno();
    return FileDescriptor();
}

void SyncFileSystem(const std::filesystem::path& /*folder*/) {
    // Flushing a whole volume takes an administrator; the data go to the disk in the system's
    // own time.
}

void SyncFolder(const std::filesystem::path& /*folder*/) {
    // MOVEFILE_WRITE_THROUGH made the rename durable already.
}

int RemoveFile(const std::filesystem::path& file) {
    return ::DeleteFileW(file.c_str()) ? 0 : LastErrno();
}

FolderReader::FolderReader(std::filesystem::path folder) : m_folder(std::move(folder)) {}

FolderReader::~FolderReader() = default;

FileDescriptor FolderReader::Open(const std::string& relative) const {
    return OpenForReading(m_folder / PathFromUtf8(relative));
}

bool FolderReader::IsRegularFile(const std::string& relative) const {
    const DWORD attributes = ::GetFileAttributesW((m_folder / PathFromUtf8(relative)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace vestrel
