// The self-update check: see self_update.h.
#include "self_update.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>

#include "body_check.h"
#include "crc.h"
#include "errors.h"
#include "extract_archive.h"
#include "file_io.h"
#include "leftover_parts.h"
#include "patch_apply.h"
#include "patch_list.h"
#include "paths.h"
#include "profile.h"
#include "update_list.h"
#include "update_script.h"
#include "worker.h"

namespace vestrel {

namespace {

// The error_code overload makes a missing or unreachable path answer false instead of throwing; a
// folder of that name answers false too.
bool FileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

// Best effort: a file that is already gone or cannot be deleted raises nothing, so cleaning up
// never hides the result of the check.
void RemoveFile(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Makes the new executable from the running one with a patch the list offers for it. False
// when none is offered for this version or it fails in any way: the archive is fetched then.
bool PatchNewLauncher(SelfUpdateContext& context, const std::string& name, const std::string& crc,
                      const SignedFile* expected) {
    const auto current = context.appDir / name;
    const auto patchDownload =
        ResolveRelative(context.appDir, name + std::string(kPatchDownloadEnding));
    const std::shared_ptr<const PatchIndex> index =
        context.requireSigned ? PatchIndex::OfBytes(context.trusted->Bytes())
                              : std::make_shared<PatchIndex>(context.list);
    const FilePatches* patches = index->FindSelf(context.settings.SelfEntry);
    const auto wanted = ParseUnsignedDecimal(crc);
    const PatchOffer* offer = patches != nullptr ? patches->From(LocalCrcText(current)) : nullptr;
    if (offer == nullptr || !wanted || *wanted > 0xFFFFFFFFu ||
        (expected != nullptr && expected->fileSize != patches->fileSize)) {
        return false;
    }
    RemoveFile(patchDownload);
    ExpectedBody check(offer->size, offer->sha256);
    const std::string address =
        VersionedAddress(PatchAddress(context.settings.UpdatesUrl, name, *offer), crc,
                         context.settings.VersionedUrls);
    if (!context.http.HTTPGetFile(address, patchDownload, check, false) ||
        context.stopRequested.load()) {
        RemoveFile(patchDownload);
        return false;
    }
    const PatchedFile result{.size = patches->fileSize,
                             .crc = static_cast<std::uint32_t>(*wanted),
                             .sha256 = expected != nullptr
                                           ? std::optional<Sha256Digest>(patches->fileSha256)
                                           : std::nullopt};
    bool made = false;
    try {
        FileDescriptor patch = OpenForReading(patchDownload);
        if (patch.Valid()) {
            PatchFile(patch.Get(), current, context.appDir / (name + ".New"), context.appDir,
                      result, context.stopRequested, true);
            made = true;
        }
    } catch (const std::exception&) {
        // The archive is fetched instead.
    }
    RemoveFile(patchDownload);
    return made;
}

// Fetches the new executable and writes the script; after a stop, a failed download or with a
// damaged executable nothing is written and the state stays as it was.
void FetchNewLauncher(SelfUpdateContext& context, const std::string& name, const std::string& crc,
                      std::uint64_t listedSize, const SignedFile* expected) {
    const auto temporary = ResolveRelative(context.appDir, name + ".utmp");
    const auto newExecutable = context.appDir / (name + ".New");

    context.view.ShowSelfUpdateNotice();
    if (PatchNewLauncher(context, name, crc, expected)) {
        WriteUpdateBatch(context.appDir, name);
        context.selfUpdateState = 2;
        return;
    }
    if (FileExists(temporary)) {
        RemoveFile(temporary);
    }
    const std::string plainAddress = ArchiveAddress(context.settings.UpdatesUrl, name);
    const std::string address = VersionedAddress(plainAddress, crc, context.settings.VersionedUrls);
    bool fetched = false;
    if (expected != nullptr) {
        ExpectedBody check(expected->archiveSize, expected->sha256);
        fetched = context.http.HTTPGetFile(address, temporary, check, false);
    } else {
        AnswerFacts ignored;
        fetched = context.http.HTTPGetFile(address, temporary, 0, RequestOptions{}, ignored, false);
    }
    if (!fetched && !context.stopRequested.load()) {
        // Named by its file's address: the version in the query is for caches only.
        context.view.ShowMessage("Error while downloading " + plainAddress);
    }
    if (context.stopRequested.load() || !FileExists(temporary)) {
        return;
    }
    // The archive holds the new executable alone, under its ".New" name; one holding anything
    // else is as damaged as one whose executable has the wrong CRC.
    try {
        ExtractArchive(temporary, context.appDir, ArchiveAfterOpening::Keep, context.appDir,
                       expected != nullptr ? expected->fileSize : UnsignedUnpackBound(listedSize),
                       nullptr, name + ".New");
    } catch (const UnlistedItem&) {
        RemoveFile(newExecutable);
    }

    // Never swap in an executable that is not the one the list names: it would replace a
    // working launcher with a broken one, and fetch it again at every start.
    if (!FileExists(newExecutable) || CrcText(FileCRC32(newExecutable)) != crc) {
        RemoveFile(newExecutable);
        RemoveFile(temporary);
        context.view.ShowMessage(kDamagedSelfUpdateMessage);
        return;
    }
    WriteUpdateBatch(context.appDir, name);
    context.selfUpdateState = 2;
    RemoveFile(temporary);
}

void CheckSelfEntry(SelfUpdateContext& context) {
    context.settings.SelfEntry = context.list->ReadString("self", "IAM", "");
    if (context.settings.SelfEntry.empty()) {
        return;
    }
    context.view.SetStartVisible(false);
    context.view.SetCheckEnabled(false);

    const auto entry = ParseSelfEntry(context.settings.SelfEntry);
    if (!entry) {
        throw Error("List index out of bounds (2)");
    }
    const std::string& size = entry->size;
    const std::string& crc = entry->crc;
    const std::string& name = entry->name;
    if (!IsPlainFileName(name)) {
        return;
    }
    const int listedSize = ParseListSize(size);
    context.view.SetFileProgressMax(listedSize);
    if (LocalCrcText(context.appDir / name) == crc) {
        return;
    }
    const SignedFile* expected = nullptr;
    if (context.requireSigned) {
        expected =
            context.trusted ? context.trusted->FindSelf(context.settings.SelfEntry) : nullptr;
        if (expected == nullptr) {
            return;  // a launcher the signature does not vouch for is never fetched
        }
    }
    if (context.beforeFetchingLauncher) {
        context.beforeFetchingLauncher();
    }
    FetchNewLauncher(context, name, crc, static_cast<std::uint64_t>(std::max(0, listedSize)),
                     expected);
    if (context.selfUpdateState == 2) {
        context.selfUpdateState = 0;
        context.runFile(context.appDir / UpdateScriptName());
    }
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    constexpr std::string_view forbidden = "\\/:\"*?<>|&^%,;= ";
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative there and fail the test against 0x20. So "é.exe" passes and "my file.exe" is
    // refused for its blank.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || forbidden.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The exception is held rather than passed straight on, so that the early returns and the failures
// of CheckSelfEntry all run through the same restoring of the buttons.
void CheckSelfUpdate(SelfUpdateContext& context) {
    std::exception_ptr error;
    try {
        CheckSelfEntry(context);
    } catch (...) {
        error = std::current_exception();
    }
    context.view.SetStartVisible(true);
    context.view.SetCheckEnabled(true);
    context.view.RefreshWindow();
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace vestrel
