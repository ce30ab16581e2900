// The standard CRC-32 (IEEE 802.3, as zlib computes it) of blocks and files, and the text
// form in which every caller compares it with the update list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vestrel {

// Makes the lookup table ready; cheap and idempotent. The program calls it once at start-up.
void BuildCRC32Table();

// Folds a block into the running (uncomplemented) register. A null block or a length of 0
// returns the register unchanged. Start with 0xFFFFFFFF and complement at the end.
std::uint32_t UpdateCRC32(std::uint32_t running, const void* block, std::size_t length);

// The CRC-32 of a whole file. Throws IoError naming the path and the system's error when the
// file cannot be opened or read (a missing file, a folder).
std::uint32_t FileCRC32(const std::filesystem::path& file);

// Unsigned decimal text: "0" up to "4294967295", no sign, no leading zeros.
std::string CrcText(std::uint32_t crc);

}  // namespace vestrel
