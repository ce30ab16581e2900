// Applying a patch to a player's file: see patch_apply.h.
#include "patch_apply.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "atomic_file.h"
#include "beneath.h"
#include "crc.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "file_map.h"
#include "replacement_rules.h"
#include "utf16.h"

namespace vestrel {
namespace {

// The patch is fed to the decoder in pieces of this size, so that a stop is seen within about
// a megabyte of output even for a patch of a few kilobytes.
constexpr std::size_t kInputStep = 16 << 10;

struct DCtxDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The size is asked of the open descriptor, so it belongs to the very file that gets mapped; what
// only completes the error text.
std::uint64_t SizeOf(int fd, const char* what) {
    FileStatus status;
    if (const int error = StatusOf(fd, status); error != 0) {
        throw IoError(std::string("Cannot read the ") + what, error);
    }
    return status.size;
}

// The frame's header, checked before a byte is decoded: one zstd frame, no dictionary of its
// own, the size the list gives, a window within the limit.
void CheckHeader(const std::uint8_t* patch, std::uint64_t patchSize, std::uint64_t expectedSize,
                 int windowLog) {
    // ZSTD_getFrameHeader gives 0 only for a header read in full: an error code and a count of
    // bytes still wanted (a patch cut short) are both nonzero, so one test refuses both. A
    // skippable frame parses too, hence the look at frameType.
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, patch, static_cast<std::size_t>(patchSize)) != 0 ||
        header.frameType != ZSTD_frame) {
        throw PatchRefused("it is not a patch (no zstd frame)");
    }
    // Tested before the size comparison because the unknown marker is itself a huge number, which
    // would otherwise be reported as the file's size.
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
        throw PatchRefused("it does not say how large the file it makes is");
    }
    if (header.frameContentSize != expectedSize) {
        throw PatchRefused("it would make a file of " + std::to_string(header.frameContentSize) +
                           " bytes, the list says " + std::to_string(expectedSize));
    }
    if (header.windowSize > (std::uint64_t{1} << windowLog)) {
        throw PatchRefused("it asks for a window of " + std::to_string(header.windowSize) +
                           " bytes, more than the " +
                           std::to_string(std::uint64_t{1} << windowLog) + " its files need");
    }
    if (header.dictID != 0) {
        throw PatchRefused("it asks for a dictionary");
    }
}

// zstd returns counts and errors in the same size_t, so a result means nothing as a number until
// it has passed through here.
void Check(std::size_t result, const char* what) {
    if (ZSTD_isError(result)) {
        throw PatchRefused(std::string(what) + ": " + ZSTD_getErrorName(result));
    }
}

}  // namespace

// The smallest log whose power of two covers the old and the new file together, so that the whole
// reference stays within reach up to the last byte made. For 3,000,000 and 2,000,000 bytes, 2^22
// (4,194,304) is too small and 2^23 is enough, giving 23 unless the cap is lower. A span of 1,000
// bytes stays at zstd's minimum of 10.
int PatchWindowLog(std::uint64_t referenceSize, std::uint64_t newSize) {
    const std::uint64_t span = referenceSize + newSize;
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < kLargestPatchWindowLog && (std::uint64_t{1} << log) < span) {
        ++log;
    }
    return log;
}

// Decodes and checks in one pass. A throw may leave outFd at full length with partial or wrong
// contents, so the caller may use the file only after a normal return.
void ApplyPatch(int referenceFd, std::uint64_t referenceSize, int patchFd, std::uint64_t patchSize,
                int outFd, const PatchedFile& expected, const std::atomic<bool>& stopRequested) {
    const FileMap patch(patchFd, patchSize, false);
    const int windowLog = PatchWindowLog(referenceSize, expected.size);
    CheckHeader(patch.Data(), patchSize, expected.size, windowLog);

    const FileMap reference(referenceFd, referenceSize, false);
    // The file must have its full length before it is mapped, as pages past its end cannot be
    // written through a mapping. Coming after CheckHeader, a patch refused there takes no disk
    // space.
    if (const int error = ReserveFileSize(outFd, expected.size); error != 0) {
        throw IoError("Cannot make room for the patched file", error);
    }
    FileMap out(outFd, expected.size, true);

    const std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context(ZSTD_createDCtx());
    if (!context) {
        throw IoError("Cannot decode the patch: out of memory", ENOMEM);
    }
    Check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLog), "decoder");
    // Decoded straight into the new file's pages: no window of the decoder's own.
    Check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_stableOutBuffer, 1), "decoder");
    // zstd keeps a pointer to the prefix, not a copy, and uses it for one frame only. The mapping
    // must therefore outlive the decoding.
    Check(ZSTD_DCtx_refPrefix(context.get(), reference.Data(), reference.Size()), "decoder");

    // The stable output buffer obliges every call to pass this same buffer, with pos moved by the
    // decoder alone.
    ZSTD_outBuffer output{out.WritableData(), out.Size(), 0};
    ZSTD_inBuffer input{patch.Data(), 0, 0};
    std::uint32_t crc = 0xFFFFFFFFu;
    Sha256 sha;
    std::size_t checked = 0;
    for (;;) {
        if (stopRequested.load(std::memory_order_relaxed)) {
            throw PatchRefused("stopped");
        }
        // Only the end of the visible input moves; pos stays where the decoder left it. A patch of
        // 40,000 bytes is shown up to 16,384, then 32,768, then 40,000.
        input.size =
            static_cast<std::size_t>(std::min<std::uint64_t>(patchSize, input.size + kInputStep));
        const std::size_t consumed = input.pos;
        const std::size_t left = ZSTD_decompressStream(context.get(), &output, &input);
        Check(left, "it is damaged");
        // A pass that neither read nor wrote with all input on show would repeat forever.
        if (left != 0 && input.size == patchSize && input.pos == consumed &&
            output.pos == checked) {
            throw PatchRefused("it ends before the file it makes");  // nothing more comes
        }
        // Only the bytes this pass added are hashed: if output.pos goes from 131,072 to 200,000,
        // that is 68,928 bytes.
        crc = UpdateCRC32(crc, out.Data() + checked, output.pos - checked);
        if (expected.sha256) {
            sha.Update(out.Data() + checked, output.pos - checked);
        }
        checked = output.pos;
        if (left == 0) {
            break;  // the frame is complete
        }
        // Here all input was read, yet a nonzero left says the frame is still open.
        if (input.pos == patchSize && input.size == patchSize) {
            throw PatchRefused("it ends before the file it makes");
        }
    }
    // Compared with patchSize rather than input.size, so trailing bytes not yet shown to the
    // decoder count as well.
    if (input.pos != patchSize) {
        throw PatchRefused("it goes on after the file it makes");
    }
    if (output.pos != expected.size) {
        throw PatchRefused("it made " + std::to_string(output.pos) + " bytes, the list says " +
                           std::to_string(expected.size));
    }
    if (~crc != expected.crc) {
        throw PatchRefused("the file it made is not the one the list names (its CRC differs)");
    }
    if (expected.sha256 && sha.Finish() != *expected.sha256) {
        throw PatchRefused("the file it made is not the one the list signed (its SHA-256 differs)");
    }
    out.Flush();
}

// The new contents go to a pending file while the reference is read, so both paths may name the
// same file. Any throw skips Commit, the last step.
void PatchFile(int patchFd, const std::filesystem::path& referenceFile,
               const std::filesystem::path& target, const std::filesystem::path& within,
               const PatchedFile& expected, const std::atomic<bool>& stopRequested,
               bool executable) {
    FileDescriptor reference = OpenForReading(referenceFile);
    if (!reference.Valid()) {
        throw IoError("Cannot open " + Utf8FromPath(referenceFile), errno);
    }
    FileDescriptor folder = OpenFolderBeneath(within, target.parent_path());
    if (const auto problem = DiskRoomProblem(folder.Get(), expected.size)) {
        throw Error("Cannot patch " + Utf8FromPath(target) + ": " + *problem);
    }
    // Has to precede the next line, which moves folder away.
    const std::uint32_t permissions = ReplacementPermissions(folder.Get(), target, executable);
    PendingFile out(std::move(folder), target, 0600);
    ApplyPatch(reference.Get(), SizeOf(reference.Get(), "file to patch"), patchFd,
               SizeOf(patchFd, "patch"), out.Fd(), expected, stopRequested);
    // Set through the descriptor before Commit, so the file does not take its final name with the
    // 0600 it was written under.
    if (const int error = SetPermissions(out.Fd(), permissions); error != 0) {
        throw IoError("Cannot set the permissions of " + Utf8FromPath(target), error);
    }
    // Windows replaces no file that is open without delete sharing.
    reference.Close();
    out.Commit();
}

}  // namespace vestrel
