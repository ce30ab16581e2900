// The standard CRC-32 (IEEE 802.3, as zlib computes it) of blocks and files, and the text
// form in which every caller compares it with the update list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"

namespace vestrel {

// Makes the lookup table ready; cheap and idempotent. The program calls it once at start-up.
void BuildCRC32Table();

// Folds a block into the running (uncomplemented) register. A null block or a length of 0
// returns the register unchanged. Start with 0xFFFFFFFF and complement at the end.
std::uint32_t UpdateCRC32(std::uint32_t running, const void* block, std::size_t length);

// The CRC-32 of a whole file. Throws IoError naming the path and the system's error when the
// file cannot be opened or read (a missing file, a folder).
std::uint32_t FileCRC32(const std::filesystem::path& file);

// The CRC-32 of the regular file standing at the path (symbolic links followed), or nullopt
// when none does: nothing there, a folder, a device. Throws IoError like FileCRC32 when a
// regular file is there but cannot be opened or read.
std::optional<std::uint32_t> RegularFileCRC32(const std::filesystem::path& file);

// A folder held open while many files below it are checksummed: each look-up then walks only
// the part of the path below the folder. When the folder cannot be opened, paths are joined.
class CrcFolder {
public:
    explicit CrcFolder(std::filesystem::path folder);
    ~CrcFolder();
    CrcFolder(const CrcFolder&) = delete;
    CrcFolder& operator=(const CrcFolder&) = delete;

    // RegularFileCRC32 of the file at relative ("/" separators) below the folder. With the
    // size the file is expected to have (the list's), a small file of that size is read with
    // one call instead of two; any other size is read to its end as without it.
    std::optional<std::uint32_t> RegularFileCRC32(
        const std::string& relative,
        std::optional<std::uint64_t> expectedSize = std::nullopt) const;

private:
    FolderReader m_folder;
};

// Unsigned decimal text: "0" up to "4294967295", no sign, no leading zeros.
std::string CrcText(std::uint32_t crc);

// The ways of folding a block, slowest first. UpdateCRC32 uses the fastest one the CPU offers;
// tests and benchmarks call each one directly, since all must agree bit for bit.
enum class CrcMethod {
    ByteTable,   // one table lookup per byte
    Slicing8,    // eight tables, eight bytes per step
    Pclmul,      // carry-less multiplication on 128-bit registers (PCLMULQDQ)
    Vpclmul512,  // carry-less multiplication on 512-bit registers (VPCLMULQDQ, AVX-512)
};
const char* CrcMethodName(CrcMethod method);
// The methods this CPU can run, slowest first; the last one is what UpdateCRC32 uses.
std::vector<CrcMethod> SupportedCrcMethods();
// Like UpdateCRC32 with a given method; the method must be supported by this CPU.
std::uint32_t UpdateCRC32With(CrcMethod method, std::uint32_t running, const void* block,
                              std::size_t length);

}  // namespace vestrel
