// Atomic file replacement on Windows: see atomic_file.h.
//
// The new file is a sibling opened for deletion at its close, so a process killed while writing
// it leaves nothing: the system closes a killed process's handles and deletes the file then.
// Commit cancels the deletion, closes the file and moves it over the target with
// MOVEFILE_WRITE_THROUGH, which returns only once the move is on disk.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "atomic_file.h"
#include "errors.h"
#include "file_io.h"
#include "windows_support.h"

namespace vestrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(const std::string& what, int error) {
    throw IoError(what + ": " + std::strerror(error), error);
}

fs::path FolderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

fs::path SiblingPath(const fs::path& folder) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".vestrel-%016llx",
                  static_cast<unsigned long long>(generator()));
    return folder / name;
}

bool SetDeleteAtClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

PendingFile::PendingFile(const fs::path& target, mode_t /*mode: Windows has no modes*/)
    : m_target(target) {
    const fs::path folder = FolderOf(target);
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
        const fs::path sibling = SiblingPath(folder);
        // Not inheritable (no security attributes): a program the launcher starts never holds
        // it open. Readers and the final move may open it meanwhile.
        WinHandle file(::CreateFileW(sibling.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) {
            error = ::GetLastError();
            continue;
        }
        // A file system that cannot delete at close keeps a named sibling, which the destructor
        // deletes on every way out but Commit.
        SetDeleteAtClose(file.Get(), true);
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_BINARY);
        if (fd < 0) {
            const int failure = errno;
            file.Close();  // deleted at its close, or here where that was refused
            ::DeleteFileW(sibling.c_str());
            Throw("Cannot create a file in " + Utf8FromPath(folder), failure);
        }
        static_cast<void>(file.Release());  // the descriptor owns the handle now
        m_fd = FileDescriptor(fd);
        m_name = Utf8FromPath(sibling);
        return;
    }
    Throw("Cannot create a file in " + Utf8FromPath(folder), ErrnoFromWindowsError(error));
}

PendingFile::PendingFile(FileDescriptor folder, const fs::path& target, mode_t mode)
    : PendingFile(target, mode) {
    // The walk that opened folder checked target's folder path and holds it open without delete
    // sharing: while the handle lives that path names that folder, so the path-based steps
    // land there.
    m_folder = std::move(folder);
}

PendingFile::~PendingFile() {
    m_fd.Close();
    if (!m_name.empty()) {
        ::DeleteFileW(PathFromUtf8(m_name).c_str());
    }
}

void PendingFile::Commit() {
    const std::string shown = Utf8FromPath(m_target);
    if (!m_fd.Valid()) {
        Throw("Cannot replace " + shown, EBADF);
    }
    if (!SetDeleteAtClose(HandleOf(m_fd.Get()), false)) {
        const DWORD error = ::GetLastError();
        // A file system without delete at close refuses both ways; anything else is a failure.
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED) {
            Throw("Cannot replace " + shown, ErrnoFromWindowsError(error));
        }
    }
    if (const int error = m_fd.Close(); error != 0) {
        Throw("Cannot write " + shown, error);
    }
    // Windows refuses to move a file over a read-only one; Wine does not, and would replace
    // it. The check keeps the two alike.
    if (const DWORD attributes = ::GetFileAttributesW(m_target.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        Throw("Cannot replace " + shown, EACCES);
    }
    const fs::path sibling = PathFromUtf8(m_name);
    if (!::MoveFileExW(sibling.c_str(), m_target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Throw("Cannot replace " + shown, ErrnoFromWindowsError(::GetLastError()));
    }
    m_name.clear();
}

mode_t CurrentUmask() {
    return 0;  // files carry access lists, not modes: nothing to mask
}

void WriteFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    try {
        PendingFile pending(file, mode);
        if (const int error = WriteAll(pending.Fd(), bytes.data(), bytes.size()); error != 0) {
            Throw("", error);
        }
        if (const int error = SyncFile(pending.Fd()); error != 0) {
            Throw("", error);
        }
        pending.Commit();
    } catch (const IoError& failure) {
        Throw("Unable to write to " + Utf8FromPath(file), failure.SystemError());
    }
}

}  // namespace vestrel
