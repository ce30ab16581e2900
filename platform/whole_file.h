// A whole regular file read into memory in one buffer sized by the file, for lists, settings
// and signatures: never more than a cap, and nothing zeroed that the read then overwrites.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vestrel {

struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

// Reads the regular file whole into bytes: 0, or an errno value (EISDIR for a folder, EINVAL
// for anything else that is no regular file, EFBIG past maxSize bytes, the file having grown
// there while it was read). A FIFO in the file's place is not waited on.
int ReadWholeFile(const std::filesystem::path& file, std::size_t maxSize, FileBytes& bytes);

}  // namespace vestrel
