// What every replacement of a game file holds to: see replacement_rules.h.
#include "replacement_rules.h"

#include <algorithm>
#include <cerrno>

#include "atomic_file.h"
#include "errors.h"
#include "file_io.h"
#include "utf16.h"

namespace vestrel {
namespace {

// What a new file must leave free on its file system: 64 MiB, or a twentieth of a file system
// too small for that to make sense.
constexpr std::uint64_t kDiskMargin = 64ull << 20;
constexpr std::uint64_t kDiskMarginShare = 20;

}  // namespace

std::uint32_t ReplacementPermissions(int folder, const std::filesystem::path& target,
                                     bool executable) {
    // (The umask is read only for a new file: reading it costs more than the rest of a small
    // item's bookkeeping.)
    std::uint32_t permissions = 0;
    FileStatus info;
    if (StatusOfEntry(folder, target.filename(), info) == 0 && info.regular) {
        if ((info.mode & 0200) == 0) {
            throw IoError("Cannot replace " + Utf8FromPath(target) + ": the file is read-only",
                          EACCES);
        }
        permissions = info.mode & 0777;
    } else {
        permissions = 0666 & ~static_cast<std::uint32_t>(CurrentUmask());
    }
    if (executable) {
        permissions |= (permissions & 0444) >> 2;
    }
    return permissions;
}

std::optional<std::string> DiskRoomProblem(int folder, std::uint64_t size) {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    if (SpaceOf(folder, total, available) != 0) {
        return std::nullopt;
    }
    const std::uint64_t margin = std::min<std::uint64_t>(kDiskMargin, total / kDiskMarginShare);
    if (size + margin > available) {
        return "its " + std::to_string(size) + " bytes would leave the disk full (" +
               std::to_string(available) + " bytes free)";
    }
    return std::nullopt;
}

}  // namespace vestrel
