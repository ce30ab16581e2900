// Replacing a file in one step: the new bytes go to a file of the same folder, are flushed,
// and that file is renamed over the old one, so a reader or a killed process sees either the
// old or the new file whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "file_descriptor.h"

namespace vestrel {

// A new file being written in the folder of the file it is to replace (open for reading too, so
// that it can be mapped and written through the mapping). Where the system
// allows it, the file has no name until Commit, so a process killed while writing it leaves
// nothing behind; elsewhere it is a hidden sibling. Every way out but Commit removes it. Commit
// names an unnamed file ".<target's name>.vestrel-new" for the moment before the rename; the
// next write of the target removes one that a kill at that moment left.
//
//     PendingFile pending(target, 0644);
//     write(pending.Fd(), ...);
//     pending.Commit();   // target now has the new bytes
//
// Failures throw IoError carrying the system's error number, with a short text that callers
// usually replace by their own.
// The name Commit gives a new file of that target for the moment before its rename (POSIX).
inline std::string CommitNameOf(std::string_view targetName) {
    return "." + std::string(targetName) + ".vestrel-new";
}

class PendingFile {
public:
    // mode is the new file's permissions before the umask (as for open()).
    explicit PendingFile(const std::filesystem::path& target, mode_t mode = 0666);
    // The same in the folder held open by folder (see OpenFolderBeneath): target names the file
    // for messages, its file name is the name in that folder. Every step goes through the
    // handle, so the file lands in that folder whatever its path comes to mean meanwhile.
    PendingFile(FileDescriptor folder, const std::filesystem::path& target, mode_t mode = 0666);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int Fd() const { return m_fd.Get(); }
    // Closes the file (a late write failure shows here) and renames it over the target.
    void Commit();
    // Makes Commit give the file another name of the same folder (a download that could not
    // be completed is kept under a name that says so).
    void Retarget(const std::filesystem::path& target) {
        m_target = target;
#ifndef _WIN32
        m_targetName = target.filename().string();
#endif
    }

private:
    void Create(mode_t mode);

    std::filesystem::path m_target;
    FileDescriptor m_folder;  // the target's folder
    std::string m_targetName;
    FileDescriptor m_fd;
    std::string m_name;  // the hidden sibling in m_folder, when the file has a name before Commit
};

// The process's file mode creation mask. Permissions a file is given after its creation
// (fchmod) pass through it, as open() passes its mode.
mode_t CurrentUmask();

// Replaces file with bytes (flushed to disk before the rename) in mode's permissions, less the
// umask.
// Throws IoError("Unable to write to <file>: <reason>") when the folder is missing or not
// writable.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0644);

}  // namespace vestrel
