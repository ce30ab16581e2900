// The update run over one list: see worker.h.
#include "worker.h"

#include <chrono>
#include <climits>
#include <limits>
#include <optional>
#include <system_error>

#include "beneath.h"
#include "body_check.h"
#include "crc.h"
#include "crc_prefetch.h"
#include "dispatched_view.h"
#include "errors.h"
#include "extract_archive.h"
#include "http.h"
#include "paths.h"
#include "post_batcher.h"
#include "profile.h"
#include "update_list.h"

namespace vestrel {

namespace {

// The fields of an entry, counted from its end: flag, size, crc, path.
struct EntryFields {
    std::string path;
    std::string crc;
    std::string size;
};

EntryFields SplitEntry(const std::string& entry) {
    const auto pieces = SplitFromEnd(entry, "|");
    if (pieces.size() < 4) {
        throw Error("List index out of bounds (3)");
    }
    return {pieces[3], pieces[2], pieces[1]};
}

// The local CRC text of the entry's file, nullopt for a malformed entry.
std::optional<std::string> LocalCrcTextOf(const CrcFolder& game, const RunContext& context,
                                          const std::string& entry) {
    const auto pieces = SplitFromEnd(entry, "|");
    if (pieces.size() < 4) {
        return std::nullopt;
    }
    // The list's spelling nearly always stands on disk as it is, and then it is what resolving
    // would give: opening it first saves a look-up of the path per file.
    const std::string spelled = SpelledRelative(pieces[3]);
    if (const auto crc = game.RegularFileCRC32(spelled)) {
        return CrcText(*crc);
    }
    const std::filesystem::path resolved = ResolveRelative(context.appDir, pieces[3]);
    return resolved == context.appDir / spelled ? std::string("0") : LocalCrcText(resolved);
}

// The list's own spelling of the file name: the part after the last separator.
std::string FileNameOf(const std::string& listPath) {
    const auto slash = listPath.find_last_of("\\/");
    return slash == std::string::npos ? listPath : listPath.substr(slash + 1);
}

bool IsRegularFile(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

// The view calls of a run go to the UI thread. Those that cannot fail (a progress value, a
// non-negative maximum, a status text) are posted, gathered into batches, so that checking an
// up-to-date file never waits for the UI thread nor wakes it; they are still performed in the
// order issued, before anything the run does through the dispatcher after a Flush().
class RunView {
public:
    explicit RunView(RunContext& context)
        : m_view(context.view), m_ui(context.ui), m_batcher(context.ui, kBatchInterval) {}

    void SetTotalProgressMax(int maximum) {
        Post([maximum](LauncherView& view) { view.SetTotalProgressMax(maximum); });
    }
    void SetTotalProgress(int position) {
        Post([position](LauncherView& view) { view.SetTotalProgress(position); });
    }
    void SetFileProgressMax(int maximum) {
        if (maximum < 0) {
            m_batcher.Flush();
            m_ui.Invoke([this, maximum] { m_view.SetFileProgressMax(maximum); });  // raises
            return;
        }
        Post([maximum](LauncherView& view) { view.SetFileProgressMax(maximum); });
    }
    void SetStatusText(std::string text) {
        Post([text = std::move(text)](LauncherView& view) { view.SetStatusText(text); });
    }
    // Before a step that reaches the window by other ways (a download's progress and message).
    void Flush() { m_batcher.Flush(); }

private:
    // A window repaints at most about every 16 ms; batches go over faster than that.
    static constexpr std::chrono::milliseconds kBatchInterval{10};

    template <class Call>
    void Post(Call call) {
        m_batcher.Post([&view = m_view, call = std::move(call)] { call(view); });
    }

    LauncherView& m_view;
    UiDispatcher& m_ui;
    PostBatcher m_batcher;
};

void RunEntries(RunContext& context, std::vector<std::string>& files) {
    RunView view(context);
    DispatchedView dispatched(context.view, context.ui);
    HttpClient http(dispatched, context.ui, context.stopRequested, context.userAgent);
    http.SetTransferPolicy(context.transfers);
    http.ConfineTo(context.appDir);

    const std::size_t count = files.size();
    view.SetTotalProgressMax(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));

    const CrcFolder game(context.appDir);
    CrcPrefetch localCrcs(
        count, [&](std::size_t index) { return LocalCrcTextOf(game, context, files[index]); },
        context.crcHelpers, context.stopRequested);

    for (std::size_t index = 0; index < count; ++index) {
        if (context.stopRequested.load()) {
            return;
        }
        const EntryFields entry = SplitEntry(files[index]);
        view.SetFileProgressMax(ParseListSize(entry.size));

        if (localCrcs.Take(index) != entry.crc) {
            const SignedFile* expected = nullptr;
            if (context.requireSigned) {
                expected = context.trusted ? context.trusted->FindFile(files[index]) : nullptr;
                if (expected == nullptr) {
                    throw Error("The signed list does not name " + entry.path);
                }
            }
            // Resolved here rather than for every entry: an up-to-date file needs no more
            // look-ups than its checksum's.
            const std::filesystem::path localFile = ResolveRelative(context.appDir, entry.path);
            const std::string archiveUrl = ArchiveAddress(context.updatesUrl, entry.path);
            const std::filesystem::path targetFolder = localFile.parent_path();
            try {
                // Made only inside the game folder, never beyond a link that leads out.
                OpenFolderBeneath(context.appDir, targetFolder, true);
            } catch (const IoError&) {
                // A failure shows up in the download and the extraction, which need the folder.
            }
            view.SetStatusText(FileNameOf(entry.path) + " ...");

            const std::filesystem::path temporary =
                ResolveRelative(context.appDir, entry.path + ".utmp");
            RemoveFileBeneath(context.appDir, temporary);
            view.Flush();
            // A signed archive is capped at its size and hashed as it arrives; one that differs
            // is a failed attempt and never takes the temporary name.
            if (expected != nullptr) {
                ExpectedBody check(expected->archiveSize, expected->sha256);
                http.HTTPGetFile(archiveUrl, temporary, check);
            } else {
                http.HTTPGetFile(archiveUrl, temporary);
            }
            if (context.stopRequested.load()) {
                return;  // the downloaded archive stays for a later run to replace
            }
            if (IsRegularFile(temporary)) {
                // The download is gone once the extraction has opened it, so that a kill at
                // any later moment leaves none behind; a failed extraction puts it back.
                ExtractArchive(temporary, targetFolder, ArchiveAfterOpening::Remove, context.appDir,
                               expected != nullptr ? expected->fileSize
                                                   : std::numeric_limits<std::uint64_t>::max());
                localCrcs.Invalidate();
            }
        }
        view.SetTotalProgress(static_cast<int>(std::min<std::size_t>(index, INT_MAX)));
    }
}

}  // namespace

std::string LocalCrcText(const std::filesystem::path& file) {
    const auto crc = RegularFileCRC32(file);
    return crc ? CrcText(*crc) : std::string("0");
}

void GetUpdate(RunContext& context, std::vector<std::string>& files) noexcept {
    LauncherView& view = context.view;
    try {
        context.ui.Invoke([&view] {
            view.SetStartVisible(false);
            view.SetCheckEnabled(false);
        });
        if (!files.empty()) {
            RunEntries(context, files);
        }
    } catch (...) {
        // An error ends the run quietly; the finish step below still runs.
    }
    try {
        context.ui.Invoke([&context, &view] {
            view.SetTotalProgress(0);
            view.SetFileProgress(0);
            view.SetStartVisible(true);
            view.SetCheckEnabled(true);
            view.RefreshWindow();
            if (context.finishStatus) {
                context.finishStatus(view);
            }
        });
    } catch (...) {
        // Nothing is left to report it to.
    }
    files.clear();
}

}  // namespace vestrel
