// Making a patch: the new file compressed by zstd with the old file as its reference, in the
// form the launcher applies (see patch_apply.h).
#pragma once

#include <cstdint>
#include <filesystem>

namespace vestrel {

struct PatchSettings {
    int level = 19;  // zstd's compression level, 1 to 22
    // zstd's worker threads (the calling thread hands them the input); 0: on the calling thread
    // alone. One worker makes slightly smaller patches than none.
    unsigned threads = 1;
};

// Writes to the file open at outFd the patch that makes newFile out of oldFile, both mapped.
// False, with nothing useful written, as soon as the patch would pass giveUpAbove bytes (it is
// then no saving). Throws Error when a file cannot be read or written, or zstd fails.
bool MakePatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               int outFd, const PatchSettings& settings, std::uint64_t giveUpAbove);

}  // namespace vestrel
