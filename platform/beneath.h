// Reaching folders and files below a root folder (the game folder) without ever leaving it:
// no ".." and no link that leads out of the root is followed on the way, whatever the folder
// holds. Every write for a listed file or an archive item goes through these, so a link placed
// in the game folder cannot turn a write into one outside it.
#pragma once

#include <filesystem>
#include <vector>

#include "file_descriptor.h"

namespace vestrel {

// A handle of folder, which must be root or lie below it (folder is an absolute path under
// root, or a path relative to it), opened from a handle of root without leaving it. With
// create, missing folders on the way are made (inside root only). Throws IoError when folder
// lies outside root, a component is missing (without create) or no folder, or the way leads
// out of root.
FileDescriptor OpenFolderBeneath(const std::filesystem::path& root,
                                 const std::filesystem::path& folder, bool create = false);

// Removes the file (not a folder) at path below root, reached as above; a missing file or one
// beyond a link out of root is left alone. Never throws.
void RemoveFileBeneath(const std::filesystem::path& root,
                       const std::filesystem::path& file) noexcept;

// folder's components below root (folder absolute, or relative to root), "." dropped, into
// out: false when folder is not root or below it, as a ".." would take it up.
bool ComponentsBelow(const std::filesystem::path& root, const std::filesystem::path& folder,
                     std::vector<std::filesystem::path>& out);

}  // namespace vestrel
