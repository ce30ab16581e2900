// Applying a patch to a player's file. A patch is one zstd frame compressed with the old file
// as its reference (a "prefix"): decoding it against that file gives the new one. The old
// file, the patch and the new file are all mapped, never read into the process's memory, and
// the new file is decoded straight into its own pages, so applying a patch to a file of a
// gigabyte takes about as little memory as one of a kilobyte.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "errors.h"
#include "sha256.h"

namespace vestrel {

// The largest window a patch may ask for: 2 GiB. Larger files keep full archives.
inline constexpr int kLargestPatchWindowLog = 31;

// The window a patch between files of these sizes needs, as a power of two: large enough to
// reach from the end of the new file back to the start of the old one, at least 1 KiB, at most
// 2 GiB. Publisher and launcher agree on it: a patch that asks for more is refused.
int PatchWindowLog(std::uint64_t referenceSize, std::uint64_t newSize);

// What the patched file must be.
struct PatchedFile {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::optional<Sha256Digest> sha256;  // checked when set (a signed list)
};

// A patch that could not be applied, with why ("it would make 12 bytes, the list says 10").
class PatchRefused : public Error {
public:
    using Error::Error;
};

// Decodes the patch (patchSize bytes open at patchFd) against the reference (referenceSize
// bytes open at referenceFd) into the file open at outFd for reading and writing, which it
// sizes first. The result must have expected's size, CRC-32 and SHA-256. Throws PatchRefused
// for a patch that is damaged, asks for a window larger than PatchWindowLog allows, would make
// another size, or makes other bytes; IoError when a file cannot be mapped or sized. A stop
// ends it with PatchRefused("stopped"), the new file then half written.
void ApplyPatch(int referenceFd, std::uint64_t referenceSize, int patchFd, std::uint64_t patchSize,
                int outFd, const PatchedFile& expected, const std::atomic<bool>& stopRequested);

// Replaces target (a game file, reached below within without leaving it) by what the patch
// (open at patchFd, readable) makes of reference (target itself, or another file), through a
// new file that takes target's name only once it is whole and checked, with target's
// permissions (execute permission added with executable). A kill at any moment leaves the old
// file or the new one. Throws Error (PatchRefused or IoError among them) saying why, target
// then untouched.
void PatchFile(int patchFd, const std::filesystem::path& reference,
               const std::filesystem::path& target, const std::filesystem::path& within,
               const PatchedFile& expected, const std::atomic<bool>& stopRequested,
               bool executable = false);

}  // namespace vestrel
