// Folders below a root without leaving it, on Windows: a walk from the root that opens one
// component at a time and refuses any symbolic link or junction on the way. Each folder passed
// is held open without delete sharing until the walk is done, and the folder reached for as
// long as its handle lives, so none of them can be renamed, removed or swapped for a link
// meanwhile (Windows also refuses to rename a folder while anything below it is open).
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <vector>

#include "beneath.h"
#include "errors.h"
#include "windows_support.h"

namespace vestrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(const fs::path& folder, int error) {
    throw IoError("Cannot open folder " + Utf8FromPath(folder) + ": " + std::strerror(error),
                  error);
}

// The folder at path, held so that nobody may delete or rename it; with followLinks false, a
// link standing there is opened as itself. Invalid with the system's error in error.
WinHandle OpenHeldFolder(const fs::path& path, bool followLinks, DWORD& error) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    WinHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   flags, nullptr));
    error = folder.Valid() ? ERROR_SUCCESS : ::GetLastError();
    return folder;
}

// 0 when handle is a real folder, not a link; else the errno value that says why not.
int FolderCheck(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return ErrnoFromWindowsError(::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return ELOOP;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

}  // namespace

FileDescriptor OpenFolderBeneath(const fs::path& root, const fs::path& folder, bool create) {
    std::vector<fs::path> components;
    if (!ComponentsBelow(root, folder, components)) {
        Throw(folder, EXDEV);
    }
    DWORD error = ERROR_SUCCESS;
    std::vector<WinHandle> held;
    held.push_back(OpenHeldFolder(root, true, error));
    if (!held.back().Valid()) {
        Throw(root, ErrnoFromWindowsError(error));
    }
    fs::path reached = root;
    for (const fs::path& name : components) {
        reached /= name;
        WinHandle next = OpenHeldFolder(reached, false, error);
        if (!next.Valid() && create &&
            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            if (!::CreateDirectoryW(reached.c_str(), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS) {
                Throw(folder, ErrnoFromWindowsError(::GetLastError()));
            }
            next = OpenHeldFolder(reached, false, error);
        }
        if (!next.Valid()) {
            Throw(folder, ErrnoFromWindowsError(error));
        }
        if (const int refused = FolderCheck(next.Get()); refused != 0) {
            Throw(folder, refused);
        }
        held.push_back(std::move(next));
    }
    const int fd =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(held.back().Get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        Throw(folder, errno);
    }
    static_cast<void>(held.back().Release());  // the descriptor owns it now
    return FileDescriptor(fd);
}

void RemoveFileBeneath(const fs::path& root, const fs::path& file) noexcept {
    try {
        const FileDescriptor folder = OpenFolderBeneath(root, file.parent_path());
        const fs::path path = file.is_absolute() ? file : root / file;
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // A link is removed as itself; a folder (or a link to one) is left alone.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::DeleteFileW(path.c_str());
        }
    } catch (...) {
        // Nothing there to remove, or nothing the launcher may touch.
    }
}

}  // namespace vestrel
