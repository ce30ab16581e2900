// What every way of replacing a game file holds to, whether it unpacks an archive or applies a
// patch: the permissions the new file takes, and the room it must leave on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vestrel {

// A replaced file keeps its permissions, as one rewritten in place would; a new one gets what
// the player's umask leaves of 0666, as any program's new file does. Either gains execute
// permission, for those who may read it, when executable is set. A target without write
// permission is read-only to us and is not replaced: IoError. The target is looked at in the
// handle of its folder, and a link standing there is replaced, never followed.
std::uint32_t ReplacementPermissions(int folder, const std::filesystem::path& target,
                                     bool executable);

// Why a new file of size bytes may not be written in the folder open at folder: it would leave
// its file system nearly full (less than 64 MiB, or a twentieth of a smaller file system,
// free). Nothing when there is room, or when the system does not say (the write will tell).
std::optional<std::string> DiskRoomProblem(int folder, std::uint64_t size);

}  // namespace vestrel
