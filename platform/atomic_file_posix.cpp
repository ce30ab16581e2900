// Atomic file replacement on POSIX systems: see atomic_file.h.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "errors.h"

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

// A name for a hidden sibling that is not likely to be taken.
std::string HiddenSiblingName() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    return std::string(".vestrel-") + suffix;
}

// Unnamed files are given their name through /proc, which a sandbox may hide.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

FileDescriptor OpenFolder(const fs::path& target) {
    FileDescriptor folder(::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        Throw("Cannot create a file in " + FolderOf(target).string(), errno);
    }
    return folder;
}

}  // namespace

PendingFile::PendingFile(const fs::path& target, mode_t mode)
    : PendingFile(OpenFolder(target), target, mode) {}

PendingFile::PendingFile(FileDescriptor folder, const fs::path& target, mode_t mode)
    : m_target(target), m_folder(std::move(folder)), m_targetName(target.filename().string()) {
    Create(mode);
}

void PendingFile::Create(mode_t mode) {
    const int folder = m_folder.Get();
#ifdef O_TMPFILE
    if (CanNameUnnamedFiles()) {
        m_fd = FileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (m_fd.Valid()) {
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Throw("Cannot create a file in " + FolderOf(m_target).string(), errno);
        }
        // This file system keeps no unnamed files: a named sibling, then.
    }
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = HiddenSiblingName();
        m_fd = FileDescriptor(
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (m_fd.Valid()) {
            m_name = std::move(name);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    Throw("Cannot create a file in " + FolderOf(m_target).string(), errno);
}

PendingFile::~PendingFile() {
    m_fd.Close();
    if (!m_name.empty()) {
        ::unlinkat(m_folder.Get(), m_name.c_str(), 0);
    }
}

void PendingFile::Commit() {
    if (!m_fd.Valid()) {
        Throw("Cannot replace " + m_target.string(), EBADF);
    }
    const int folder = m_folder.Get();
    if (m_name.empty()) {
        // Give the unnamed file a name beside its target, then move it over the target: a
        // rename replaces a file in one step, a link cannot. The name is the same for every
        // write of the target, so one that a kill between the two steps left behind is
        // removed by the next write instead of piling up.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.Get());
        const std::string own = CommitNameOf(m_targetName);
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            const bool fits = own.size() <= NAME_MAX && attempt < 4;
            std::string name = fits ? own : HiddenSiblingName();
            if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = std::move(name);
                error = 0;
            } else {
                error = errno;
                if (error == EEXIST && fits) {
                    ::unlinkat(folder, name.c_str(), 0);
                }
            }
        }
        if (error != 0) {
            Throw("Cannot replace " + m_target.string(), error);
        }
    }
    if (const int error = m_fd.Close(); error != 0) {
        Throw("Cannot write " + m_target.string(), error);
    }
    if (::renameat(folder, m_name.c_str(), folder, m_targetName.c_str()) != 0) {
        Throw("Cannot replace " + m_target.string(), errno);
    }
    m_name.clear();
}

mode_t CurrentUmask() {
    // Linux shows it without changing it. Elsewhere it is set and set back at once: a file
    // another thread creates in between would get the interim mask.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(value & 0777);
        }
    }
    const mode_t current = ::umask(077);
    ::umask(current);
    return current;
}

void WriteFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    try {
        PendingFile pending(file, mode);
        if (::fchmod(pending.Fd(), mode & ~CurrentUmask()) != 0) {
            Throw("", errno);
        }
        if (const int error = WriteAll(pending.Fd(), bytes.data(), bytes.size()); error != 0) {
            Throw("", error);
        }
        if (::fsync(pending.Fd()) != 0) {
            Throw("", errno);
        }
        pending.Commit();
    } catch (const IoError& failure) {
        Throw("Unable to write to " + file.string(), failure.SystemError());
    }
}

}  // namespace vestrel
