// (Named extract_archive, not archive: an engine header called archive.h would hide libarchive's
// own <archive.h> from every target that links the engine.)
// Unpacking one 7z archive into a folder, safely: nothing is written outside the folder, no
// folder is created, and no game file is ever left truncated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vestrel {

// True when the linked archive library can read the 7z format.
bool ArchiveSupportAvailable();

// What becomes of the archive file's name once it is open. Remove suits a downloaded archive
// that is used once: a process killed during or after the extraction then leaves no download
// behind, and the open file stays readable to the end.
enum class ArchiveAfterOpening { Keep, Remove };

// Writes every item of the archive, in archive order, to destination / stored path. Each item
// goes to a temporary sibling first and replaces its target only once it was read whole with
// a matching CRC. Throws Error when the archive cannot be read, an item's path is absolute or
// escapes the destination, an item is a link, its folder is missing or reached only by a link
// leading out of within, it would leave the disk nearly full (less than 64 MiB, or a twentieth
// of a smaller file system, free), it cannot be written, or it is larger than maxItemSize (the
// size a signed list gives for the file).
// within: the folder no write may leave (the game folder); empty: destination itself.
// written (may be null): receives the path of every file the extraction set out to replace,
// as the disk spells it, so that a caller knows which files it may have changed.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    ArchiveAfterOpening after = ArchiveAfterOpening::Keep,
                    const std::filesystem::path& within = {},
                    std::uint64_t maxItemSize = std::numeric_limits<std::uint64_t>::max(),
                    std::vector<std::filesystem::path>* written = nullptr);

}  // namespace vestrel
