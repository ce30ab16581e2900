// (Named extract_archive, not archive: an engine header called archive.h would hide libarchive's
// own <archive.h> from every target that links the engine.)
// Unpacking one 7z archive into a folder, safely: nothing is written outside the folder, no
// folder is created, and no game file is ever left truncated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace vestrel {

// True when the linked archive library can read the 7z format.
bool ArchiveSupportAvailable();

// An archive that holds another item than the one file it may hold (see onlyItem below).
class UnlistedItem : public Error {
public:
    using Error::Error;
};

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
// onlyItem: when not empty, the archive may hold one file, stored under this name (in any ASCII
// letter case) directly in the destination, and nothing else: any other item, a folder
// included, fails the extraction with UnlistedItem before a byte of it is written. The file is
// written under onlyItem's spelling. An update's archive thus writes only its entry's file.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    ArchiveAfterOpening after = ArchiveAfterOpening::Keep,
                    const std::filesystem::path& within = {},
                    std::uint64_t maxItemSize = std::numeric_limits<std::uint64_t>::max(),
                    std::vector<std::filesystem::path>* written = nullptr,
                    std::string_view onlyItem = {});

// The largest file an archive of an unsigned list may unpack to: the list gives the archive's
// size, and no archive of honest data unpacks to more than kUnsignedUnpackRatio times it (LZMA
// reaches about 7,000 on a file of zeros), with kUnsignedUnpackFloor for small archives. A
// decompression bomb is cut off there, long before it fills the disk.
inline constexpr std::uint64_t kUnsignedUnpackRatio = 8192;
inline constexpr std::uint64_t kUnsignedUnpackFloor = std::uint64_t{64} << 20;
std::uint64_t UnsignedUnpackBound(std::uint64_t listedArchiveSize);

}  // namespace vestrel
