// Making a patch: see patch_maker.h.
#include "patch_maker.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "file_map.h"
#include "patch_apply.h"
#include "utf16.h"

namespace vestrel {
namespace {

constexpr std::size_t kOutputBlock = 1 << 20;

// The window the patch is made with: the first power of two above the larger file, as the zstd
// tool's --patch-from takes it (long-distance matching reaches over the rest); within what the
// launcher allows (PatchWindowLog), which also covers the reference.
int CompressionWindowLog(std::uint64_t referenceSize, std::uint64_t newSize) {
    const std::uint64_t larger = std::max(referenceSize, newSize);
    int log = 10;
    while (log < kLargestPatchWindowLog && (std::uint64_t{1} << log) <= larger) {
        ++log;
    }
    return std::min(log, PatchWindowLog(referenceSize, newSize));
}

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

struct MappedInput {
    explicit MappedInput(const std::filesystem::path& file)
        : fd(OpenForReading(file)), map(Opened(fd, file), SizeOf(fd, file), false) {}

    static int Opened(const FileDescriptor& fd, const std::filesystem::path& file) {
        if (!fd.Valid()) {
            throw IoError("Cannot read " + Utf8FromPath(file), errno);
        }
        return fd.Get();
    }
    static std::uint64_t SizeOf(const FileDescriptor& fd, const std::filesystem::path& file) {
        FileStatus status;
        if (const int error = StatusOf(Opened(fd, file), status); error != 0) {
            throw IoError("Cannot read " + Utf8FromPath(file), error);
        }
        return status.size;
    }

    FileDescriptor fd;
    FileMap map;
};

void Check(std::size_t result, const std::filesystem::path& file) {
    if (ZSTD_isError(result)) {
        throw Error("Cannot make the patch of " + Utf8FromPath(file) + ": " +
                    ZSTD_getErrorName(result));
    }
}

}  // namespace

bool MakePatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               int outFd, const PatchSettings& settings, std::uint64_t giveUpAbove) {
    const MappedInput base(oldFile);
    const MappedInput next(newFile);
    const std::unique_ptr<ZSTD_CCtx, CCtxDeleter> context(ZSTD_createCCtx());
    if (!context) {
        throw Error("Cannot make the patch of " + Utf8FromPath(newFile) + ": out of memory");
    }
    ZSTD_CCtx* cctx = context.get();
    auto set = [&](ZSTD_cParameter parameter, int value) {
        Check(ZSTD_CCtx_setParameter(cctx, parameter, value), newFile);
    };
    set(ZSTD_c_compressionLevel, settings.level);
    // Long-distance matching finds its way through the old file; the launcher refuses a patch
    // asking for a larger window than both files need.
    set(ZSTD_c_windowLog, CompressionWindowLog(base.map.Size(), next.map.Size()));
    set(ZSTD_c_enableLongDistanceMatching, 1);
    // The launcher checks the result by CRC-32 and SHA-256: zstd's own checksum would be four
    // bytes more of every patch.
    set(ZSTD_c_checksumFlag, 0);
    set(ZSTD_c_contentSizeFlag, 1);
    if (settings.threads > 0) {
        set(ZSTD_c_nbWorkers, static_cast<int>(settings.threads));
    }
    Check(ZSTD_CCtx_setPledgedSrcSize(cctx, next.map.Size()), newFile);
    Check(ZSTD_CCtx_refPrefix(cctx, base.map.Data(), base.map.Size()), newFile);

    std::vector<char> block(kOutputBlock);
    ZSTD_inBuffer input{next.map.Data(), next.map.Size(), 0};
    std::uint64_t written = 0;
    for (;;) {
        ZSTD_outBuffer output{block.data(), block.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end);
        Check(left, newFile);
        written += output.pos;
        if (written > giveUpAbove) {
            return false;
        }
        if (const int error = WriteAll(outFd, block.data(), output.pos); error != 0) {
            throw IoError("Cannot write the patch of " + Utf8FromPath(newFile), error);
        }
        if (left == 0) {
            return true;
        }
    }
}

}  // namespace vestrel
