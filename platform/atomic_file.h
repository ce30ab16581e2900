// Replacing a file in one step: the bytes go to a sibling, are flushed to disk, and the sibling
// is renamed over the file, so a reader or a crash sees either the old or the new file whole.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string_view>

namespace vestrel {

// Throws IoError("Unable to write to <file>...") when the folder is missing or not writable.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0644);

}  // namespace vestrel
