// (Named extract_archive, not archive: an engine header called archive.h would hide libarchive's
// own <archive.h> from every target that links the engine.)
// Unpacking one 7z archive into a folder, safely: nothing is written outside the folder, no
// folder is created, and no game file is ever left truncated.
#pragma once

#include <filesystem>
#include <string>

namespace vestrel {

// True when the linked archive library can read the 7z format.
bool ArchiveSupportAvailable();

// Writes every item of the archive, in archive order, to destination / stored path. Each item
// goes to a temporary sibling first and replaces its target only once it was read whole with
// a matching CRC. Throws Error when the archive cannot be read, an item's path is absolute or
// escapes the destination, an item is a link, its folder is missing, or it cannot be written.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace vestrel
