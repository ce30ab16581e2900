// Folders below a root without leaving it, on Linux: openat2 with RESOLVE_BENEATH where the
// kernel has it (links that stay inside the root still work), else a walk that opens one
// component at a time and follows no link at all.
#include "beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "errors.h"

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

namespace vestrel {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void Throw(const fs::path& folder, int error) {
    throw IoError("Cannot open folder " + folder.string() + ": " + std::strerror(error), error);
}

// One component below the folder handle at, not leaving the root that at lies in: -1 with errno.
int OpenComponent(int at, const fs::path& name) {
    static std::atomic<bool> haveOpenat2{true};
    if (haveOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, at, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return static_cast<int>(fd);
        }
        haveOpenat2.store(
            false, std::memory_order_relaxed);  // an old kernel, or a filter that forbids the call
    }
    return ::openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
}

}  // namespace

FileDescriptor OpenFolderBeneath(const fs::path& root, const fs::path& folder, bool create) {
    std::vector<fs::path> components;
    if (!ComponentsBelow(root, folder, components)) {
        Throw(folder, EXDEV);
    }
    FileDescriptor current(::open(root.c_str(), kFolderFlags));
    if (!current.Valid()) {
        Throw(root, errno);
    }
    // One component at a time, each resolved beneath the folder reached so far: a link may then
    // lead only further down, never up to a folder reached before, so the root is never left.
    for (const fs::path& name : components) {
        int fd = OpenComponent(current.Get(), name);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                Throw(folder, errno);
            }
            fd = OpenComponent(current.Get(), name);
        }
        if (fd < 0) {
            // A link that leads out shows as EXDEV (openat2) or ELOOP/ENOTDIR (no link followed).
            Throw(folder, errno);
        }
        current = FileDescriptor(fd);
    }
    return current;
}

void RemoveFileBeneath(const fs::path& root, const fs::path& file) noexcept {
    try {
        const FileDescriptor folder = OpenFolderBeneath(root, file.parent_path());
        struct stat info {};
        const std::string name = file.filename().string();
        if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(info.st_mode)) {
            ::unlinkat(folder.Get(), name.c_str(), 0);
        }
    } catch (...) {
        // Nothing there to remove, or nothing the launcher may touch.
    }
}

}  // namespace vestrel
