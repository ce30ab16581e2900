// The update run over one list: see worker.h.
#include "worker.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <system_error>

#include "ascii.h"
#include "beneath.h"
#include "body_check.h"
#include "crc.h"
#include "crc_prefetch.h"
#include "dispatched_view.h"
#include "download_pool.h"
#include "entry_download.h"
#include "errors.h"
#include "extract_archive.h"
#include "leftover_parts.h"
#include "patch_apply.h"
#include "patch_list.h"
#include "paths.h"
#include "post_batcher.h"
#include "profile.h"
#include "run_failures.h"
#include "run_progress.h"
#include "update_list.h"
#include "utf16.h"

namespace vestrel {

namespace {

// The local CRC text of the entry's file.
std::string LocalCrcTextOf(const CrcFolder& game, const RunContext& context,
                           const ListEntry& entry) {
    // The list's spelling nearly always stands on disk as it is, and then it is what resolving
    // would give: opening it first saves a look-up of the path per file.
    const std::string spelled = SpelledRelative(entry.path);
    if (const auto crc = game.RegularFileCRC32(spelled, BudgetSize(entry.size))) {
        return CrcText(*crc);
    }
    const std::filesystem::path resolved = ResolveRelative(context.appDir, entry.path);
    return resolved == context.appDir / spelled ? std::string("0") : LocalCrcText(resolved);
}

// The list's own spelling of the file name: the part after the last separator.
std::string FileNameOf(const std::string& listPath) {
    const auto slash = listPath.find_last_of("\\/");
    return slash == std::string::npos ? listPath : listPath.substr(slash + 1);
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
    void SetFileProgress(int position) {
        Post([position](LauncherView& view) { view.SetFileProgress(position); });
    }
    void SetStatusText(std::string text) {
        Post([text = std::move(text)](LauncherView& view) { view.SetStatusText(text); });
    }
    void SetTaskbarProgress(TaskbarState state, int permille) {
        Post([state, permille](LauncherView& view) { view.SetTaskbarProgress(state, permille); });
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

// The per-file bar follows the download it shows this often.
constexpr std::chrono::milliseconds kProgressInterval{16};
// How long a wait for a download compares entries beyond the look-ahead before it looks at the
// downloads again.
constexpr std::chrono::milliseconds kCompareSlice{4};

// Notes an entry that could not be brought up to date, in the run's list and in the log.
void NoteFailure(const RunContext& context, std::vector<FailedEntry>& failed, std::string path,
                 std::string reason) {
    failed.push_back({std::move(path), std::move(reason)});
    LogLine(context.log, FailureLogLine(failed.back()));
}

// The file names an unpacked archive wrote, for telling which entries' files it may have
// changed. Names are compared without regard to ASCII letter case and to trailing dots and
// blanks (what Windows ignores), and by file name alone, whatever the folder: a folder reached
// through a link has another path. A name with other than ASCII letters matches every such
// name, since the file system may fold their case as well.
class WrittenNames {
public:
    explicit WrittenNames(const std::vector<std::filesystem::path>& written) {
        for (const std::filesystem::path& file : written) {
            const std::string name = Key(Utf8FromPath(file.filename()));
            m_names.push_back(name);
            m_beyondAscii = m_beyondAscii || !IsAscii(name);
        }
    }

    bool Empty() const { return m_names.empty(); }

    // What an entry's file name is compared by; empty for a malformed entry, which may name
    // any file.
    static std::string KeyOf(const std::optional<ListEntry>& entry) {
        return entry ? Key(FileNameOf(entry->path)) : std::string();
    }

    // Whether the file of an entry with that key may be one of those written.
    bool MayName(const std::string& key) const {
        if (key.empty() || (m_beyondAscii && !IsAscii(key))) {
            return true;
        }
        return std::find(m_names.begin(), m_names.end(), key) != m_names.end();
    }

private:
    static bool IsAscii(const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
    static std::string Key(std::string name) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
            name.pop_back();
        }
        return AsciiLowered(name);
    }

    std::vector<std::string> m_names;
    bool m_beyondAscii = false;
};

// The entries of one run, handled one at a time in list order (what the window shows, the
// errors, the extractions), while the entries ahead are compared and their downloads run.
class EntryRun {
public:
    EntryRun(RunContext& context, std::vector<std::string>& files, std::vector<FailedEntry>& failed)
        : m_context(context),
          m_files(files),
          m_failed(failed),
          m_view(context),
          m_dispatched(context.view, context.ui),
          m_game(context.appDir),
          m_entries(ParseAll(files)),
          m_localCrcs(
              files.size(),
              [this](std::size_t index) -> std::optional<std::string> {
                  const std::optional<ListEntry>& entry = m_entries[index];
                  if (!entry) {
                      return std::nullopt;
                  }
                  return LocalCrcTextOf(m_game, m_context, *entry);
              },
              context.crcHelpers, context.stopRequested),
          m_downloads(context.downloadPool
                          ? std::move(context.downloadPool)
                          : std::make_unique<DownloadPool>(context.stopRequested, context.userAgent,
                                                           context.downloads, context.transfers,
                                                           context.appDir)),
          m_leftovers(context.appDir),
          m_folders(context.appDir),
          m_ahead(files.size()),
          m_nameKeys(files.size()),
          m_progress(files.size()) {}

    void Run() {
        const std::size_t count = m_files.size();
        m_barMaximum = m_progress.BarMaximum();
        m_view.SetTotalProgressMax(m_barMaximum);
        for (std::size_t index = 0; index < count; ++index) {
            if (Stopped()) {
                return;
            }
            LookAhead(index);
            try {
                if (!Handle(index)) {
                    NoteFailure(m_context, m_failed, ReportedPath(index), m_failure);
                }
            } catch (const std::exception& e) {
                // The error ends the run; the entry is named in its report.
                NoteFailure(m_context, m_failed, ReportedPath(index), e.what());
                throw;
            }
            m_handled = index;
            ShowProgress();
        }
    }

private:
    // What the run learnt of an entry before reaching it.
    struct Ahead {
        bool compared = false;   // its CRC was compared without error
        bool differs = false;    // and its file differed
        bool fetchable = false;  // and its archive (or a patch) may be fetched
        bool submitted = false;  // its download was started
        std::size_t key = 0;     // the download's key in the pool
        std::uint64_t budget = 0;
        // The patch being fetched for the file instead of its archive, if any.
        const PatchOffer* patch = nullptr;
        std::uint64_t counted = 0;  // its bytes in the amount the run shows to fetch
        // Once submitted: the entry's file and its download, as found on the disk.
        std::filesystem::path localFile;
        std::filesystem::path temporary;
    };

    bool Stopped() const { return m_context.stopRequested.load(); }

    static std::vector<std::optional<ListEntry>> ParseAll(const std::vector<std::string>& files) {
        std::vector<std::optional<ListEntry>> entries;
        entries.reserve(files.size());
        for (const std::string& text : files) {
            entries.push_back(ParseListEntry(text));
        }
        return entries;
    }

    // The entry's path for the report: the list's spelling where the entry has one.
    const std::string& ReportedPath(std::size_t index) const {
        return m_entries[index] ? m_entries[index]->path : m_files[index];
    }

    void LookAhead(std::size_t current) {
        const std::size_t count = m_files.size();
        while (m_examined < count && m_examined < current + kAheadEntries &&
               (m_examined == current || m_bytesAhead < kAheadBytes)) {
            Examine(m_examined++);
        }
    }

    // Starts the download of an entry ahead when its file differs: a patch from the file as
    // it is where the list offers one, else its archive.
    void Examine(std::size_t index) {
        while (m_compared <= index) {
            Compare(m_compared++);
        }
        Ahead& ahead = m_ahead[index];
        if (ahead.compared && ahead.fetchable) {
            try {
                if (ahead.patch != nullptr) {
                    SubmitPatch(index, *ahead.patch);
                } else {
                    Submit(index);
                }
            } catch (...) {
                ahead.compared = false;  // the run compares it again when it reaches it
            }
        }
    }

    // Compares an entry's file with the list and notes what fetching it would take. Errors
    // are left for the moment the run reaches the entry, so they end the run in list order.
    void Compare(std::size_t index) {
        Ahead& ahead = m_ahead[index];
        try {
            const std::string crc = m_localCrcs.Take(index);
            const std::optional<ListEntry>& entry = m_entries[index];
            if (entry) {
                ahead.compared = true;
                ahead.differs = crc != entry->crc;
                // An entry the signed list does not name is never fetched; the run ends there.
                const std::optional<std::uint64_t> budget = BudgetSize(entry->size);
                ahead.fetchable = ahead.differs && budget &&
                                  (!m_context.requireSigned || Expected(index) != nullptr);
                if (ahead.fetchable) {
                    ahead.budget = *budget;
                    ahead.patch = PatchFor(index, crc);
                    Count(ahead, ahead.patch != nullptr ? ahead.patch->size : ahead.budget);
                }
            }
        } catch (...) {
            ahead.compared = false;
        }
        if (m_compared == m_files.size()) {
            m_progress.AllCompared();
        }
    }

    // While a download is awaited, the entries beyond the look-ahead are compared, a few at
    // a time, so that the amount to fetch is known early; their downloads still wait for the
    // look-ahead to reach them.
    void CompareAhead() {
        const auto until = std::chrono::steady_clock::now() + kCompareSlice;
        while (m_compared < m_files.size() && !Stopped() &&
               std::chrono::steady_clock::now() < until) {
            Compare(m_compared++);
        }
    }

    // Sets the bytes the entry adds to the amount to fetch.
    void Count(Ahead& ahead, std::uint64_t bytes) {
        m_progress.RemoveFromFetch(ahead.counted);
        m_progress.AddToFetch(bytes);
        ahead.counted = bytes;
    }

    // The entry a download key belongs to (a patch's key follows the entries').
    std::size_t IndexOfKey(std::size_t key) const {
        return key >= m_files.size() ? key - m_files.size() : key;
    }

    // The status line, the total bar and the taskbar, as far as they have changed.
    void ShowProgress() {
        std::uint64_t running = 0;
        for (const std::size_t key : m_inFlight) {
            running += std::min(m_downloads->Received(key), m_ahead[IndexOfKey(key)].counted);
        }
        const bool due = m_progress.Note({.now = std::chrono::steady_clock::now(),
                                          .handled = m_handled,
                                          .running = running,
                                          .arrived = m_downloads->Arrived()});
        const int maximum = m_progress.BarMaximum();
        if (maximum != m_barMaximum) {
            m_barMaximum = maximum;
            m_barPosition = -1;
            m_view.SetTotalProgressMax(maximum);
        }
        const int position = m_progress.BarPosition();
        if (position != m_barPosition) {
            m_barPosition = position;
            m_view.SetTotalProgress(position);
        }
        if (!due) {
            return;
        }
        if (std::optional<std::string> text = m_progress.StatusText(); text && *text != m_status) {
            m_status = *text;
            m_view.SetStatusText(std::move(*text));
        }
        const int permille = m_progress.Permille();
        if (permille != m_taskbarPermille) {
            m_taskbarPermille = permille;
            m_view.SetTaskbarProgress(TaskbarState::kNormal, permille);
        }
    }

    // The file's name while it is fetched, until the run shows its figures in its place.
    void ShowFetching(const std::string& listPath) {
        if (!m_progress.StatusText()) {
            m_view.SetStatusText(FileNameOf(listPath) + " ...");
        }
    }

    void Submit(std::size_t index) {
        Ahead& ahead = m_ahead[index];
        const ListEntry& entry = *m_entries[index];
        ahead.localFile = ResolveRelative(m_context.appDir, entry.path);
        m_folders.Make(ahead.localFile.parent_path());
        // Beside the file as the disk spells it: resolving the download's own name, which
        // seldom exists, would read the whole folder to look for it in another letter case.
        ahead.temporary = ArchiveDownloadName(ahead.localFile);
        ahead.key = index;
        EntryRequest request = ArchiveRequest(m_context.sources, entry);
        const SignedFile* expected = Expected(index);
        // An unsigned list's download may have begun while the list arrived (ListHeadStart),
        // which cleared the way for it as below.
        const bool begunAhead =
            expected == nullptr && m_downloads->Adopt(ahead.key, request.url, ahead.temporary);
        if (!begunAhead) {
            m_leftovers.RemoveDownload(entry.path, ahead.temporary);
            // A signed archive is capped at its size and hashed as it arrives; one that differs
            // is a failed attempt and never takes the temporary name.
            std::unique_ptr<BodyCheck> check;
            if (expected != nullptr) {
                check = std::make_unique<ExpectedBody>(expected->archiveSize, expected->sha256);
            }
            m_downloads->Submit(ahead.key, request.url, ahead.temporary, std::move(check),
                                std::move(request.options));
        }
        ahead.submitted = true;
        m_inFlight.insert(ahead.key);
        m_bytesAhead += ahead.budget;
    }

    // The patch the list offers from the file as it is (its CRC text crc), if the run may use
    // it: the file it makes must be the one the list names, of a size a download may have.
    const PatchOffer* PatchFor(std::size_t index, const std::string& crc) {
        const FilePatches* patches = PatchesOf(index);
        const PatchOffer* offer = patches != nullptr ? patches->From(crc) : nullptr;
        if (offer == nullptr || offer->size > m_context.transfers.archiveCap ||
            !ParseUnsignedDecimal(m_entries[index]->crc)) {
            return nullptr;
        }
        const SignedFile* expected = Expected(index);
        if (expected != nullptr && expected->fileSize != patches->fileSize) {
            return nullptr;  // the list contradicts itself: the archive decides
        }
        return offer;
    }

    // The patches the list offers for the entry; the list is read for them only once a file
    // differs. A signed run takes them from the list its signature vouched for.
    const FilePatches* PatchesOf(std::size_t index) {
        if (!m_patches) {
            if (m_context.requireSigned) {
                m_patches = PatchIndex::OfBytes(m_context.trusted ? m_context.trusted->Bytes()
                                                                  : std::string_view());
            } else if (m_context.list) {
                m_patches = std::make_shared<PatchIndex>(m_context.list);
            } else {
                m_patches = PatchIndex::OfFile(m_context.appDir / kListFileName);
            }
        }
        return m_patches->Find(m_files[index]);
    }

    // Starts the download of a patch for the entry; its body is applied without ever taking a
    // name, so only a part kept for a later run ("<file>.vpatch.upart") can be left of it.
    void SubmitPatch(std::size_t index, const PatchOffer& patch) {
        Ahead& ahead = m_ahead[index];
        const ListEntry& entry = *m_entries[index];
        ahead.localFile = ResolveRelative(m_context.appDir, entry.path);
        ahead.temporary = ahead.localFile;
        ahead.temporary += kPatchDownloadEnding;
        ahead.patch = &patch;
        ahead.budget = patch.size;
        ahead.key = m_files.size() + index;
        EntryRequest request =
            RequestAtEverySource(m_context.sources, entry.crc, [&](const std::string& updatesUrl) {
                return PatchAddress(updatesUrl, entry.path, patch);
            });
        m_downloads->Submit(ahead.key, request.url, ahead.temporary,
                            std::make_unique<ExpectedBody>(patch.size, patch.sha256),
                            std::move(request.options));
        ahead.submitted = true;
        m_inFlight.insert(ahead.key);
        m_bytesAhead += ahead.budget;
    }

    // Brings the file up to date with its patch. False when that failed for any reason (the
    // patch could not be fetched, is damaged, makes another file): the run then fetches the
    // archive, and says nothing of the patch unless the archive fails too.
    bool ApplyPatchOf(std::size_t index) {
        Ahead& ahead = m_ahead[index];
        const ListEntry& entry = *m_entries[index];
        const PatchOffer& patch = *ahead.patch;
        m_view.SetFileProgressMax(static_cast<int>(std::min<std::uint64_t>(patch.size, INT_MAX)));
        ShowFetching(entry.path);
        std::optional<DownloadPool::Result> result = AwaitDownload(ahead.key);
        m_view.SetFileProgress(0);
        if (result && result->ok) {
            m_progress.Fetched(ahead.counted);
        }
        std::string why;
        if (!result || Stopped()) {
            return false;
        }
        if (result->ok) {
            const FilePatches& patches = *PatchesOf(index);
            PatchedFile expected{
                .size = patches.fileSize,
                .crc = static_cast<std::uint32_t>(*ParseUnsignedDecimal(entry.crc)),
                .sha256 = std::nullopt};
            if (m_context.requireSigned) {
                expected.sha256 = patches.fileSha256;
            }
            try {
                PatchFile(result->body->Fd(), ahead.localFile, ahead.localFile, m_context.appDir,
                          expected, m_context.stopRequested);
                return true;
            } catch (const std::exception& e) {
                why = e.what();
            }
        } else {
            why = "download failed: " + result->error;
        }
        if (!Stopped()) {
            LogLine(m_context.log,
                    entry.path + ": patch not used, fetching the archive (" + why + ")");
        }
        return false;
    }

    // What the signed list says of the entry's archive; null without a signed list (or when
    // it does not name the entry).
    const SignedFile* Expected(std::size_t index) const {
        return m_context.requireSigned && m_context.trusted
                   ? m_context.trusted->FindFile(m_files[index])
                   : nullptr;
    }

    // Brings the entry the run has reached up to date if its file differs. False when its
    // download failed or its archive could not be unpacked (the run goes on, m_failure says
    // why); a stop leaves the entry as it is.
    bool Handle(std::size_t index) {
        if (!m_entries[index]) {
            throw Error("List index out of bounds (3)");
        }
        const ListEntry& entry = *m_entries[index];
        m_view.SetFileProgressMax(ParseListSize(entry.size));

        Ahead& ahead = m_ahead[index];
        if (ahead.submitted) {
            m_bytesAhead -= ahead.budget;
        }
        bool differs = ahead.differs;
        if (!ahead.compared) {
            // The comparison failed, or an archive unpacked since may have written this file
            // too: compared again, now, so that errors come in order.
            differs = LocalCrcTextOf(m_game, m_context, entry) != entry.crc;
            Count(ahead, differs ? BudgetSize(entry.size).value_or(0) : 0);
        }
        if (!differs) {
            if (ahead.submitted) {
                AwaitDownload(ahead.key);  // fetched for nothing: an earlier archive brought it
            }
            m_leftovers.RemoveFor(entry.path);
            return true;
        }
        const SignedFile* expected = Expected(index);
        if (m_context.requireSigned && expected == nullptr) {
            throw Error("The signed list does not name " + entry.path);
        }
        if (ahead.submitted && ahead.patch != nullptr) {
            if (ApplyPatchOf(index)) {
                ForgetComparisonsOf(index, {ahead.localFile});
                return true;
            }
            if (Stopped()) {
                return true;
            }
            ahead.submitted = false;
            ahead.budget = 0;  // taken off the look-ahead's bytes above
            Count(ahead, BudgetSize(entry.size).value_or(0));  // the archive instead
            m_view.SetFileProgressMax(ParseListSize(entry.size));
        }
        if (!ahead.submitted) {
            Submit(index);
        }
        ShowFetching(entry.path);
        std::optional<DownloadPool::Result> result = AwaitDownload(ahead.key);
        m_view.SetFileProgress(0);
        if (result && result->ok) {
            m_progress.Fetched(ahead.counted);
        } else {
            Count(ahead, 0);  // not fetched: no longer part of the amount
        }
        if (!result || Stopped()) {
            return true;  // nothing of the entry was changed
        }
        const std::filesystem::path& temporary = ahead.temporary;
        if (result->ok) {
            try {
                result->body->Commit();
            } catch (const IoError& e) {
                result->ok = false;
                result->error = e.what();
            }
        }
        if (!result->ok) {
            m_failure = "download failed: " + result->error;
            m_view.Flush();
            // Named by its file's address: the version in the query is for caches only.
            m_dispatched.ShowMessage("Error while downloading " +
                                     ArchiveAddress(m_context.sources.updatesUrl, entry.path));
            return false;
        }
        // The download is gone once the extraction has opened it, so that a kill at any later
        // moment leaves none behind; a failed extraction puts it back.
        // The archive writes its entry's file and nothing else, under the name the disk has
        // for it; without signed sizes its size is bounded by the one the list gives.
        std::vector<std::filesystem::path> written;
        try {
            ExtractArchive(temporary, ahead.localFile.parent_path(), ArchiveAfterOpening::Remove,
                           m_context.appDir,
                           expected != nullptr
                               ? expected->fileSize
                               : UnsignedUnpackBound(BudgetSize(entry.size).value_or(0)),
                           &written, Utf8FromPath(ahead.localFile.filename()));
        } catch (const std::exception& e) {
            // One damaged upload fails its own file only: the entries after it are independent,
            // and ending the run here would leave them stale at every check until the operator
            // noticed.
            ForgetComparisonsOf(index, written);
            m_failure = e.what();
            return false;
        }
        ForgetComparisonsOf(index, written);
        return true;
    }

    // An archive normally brings its own entry's file only: the comparisons made ahead stand,
    // but for the entries whose files it may have written as well, which are compared again.
    void ForgetComparisonsOf(std::size_t index, const std::vector<std::filesystem::path>& written) {
        const WrittenNames names(written);
        if (names.Empty()) {
            return;
        }
        for (std::size_t ahead = index + 1; ahead < m_compared; ++ahead) {
            if (m_ahead[ahead].compared && names.MayName(NameKeyOf(ahead))) {
                m_ahead[ahead].compared = false;
            }
        }
        m_localCrcs.Invalidate(
            [this, &names](std::size_t ahead) { return names.MayName(NameKeyOf(ahead)); });
    }

    // The entry's file name as WrittenNames compares it, worked out once per entry: after each
    // archive the same entries ahead are looked at again.
    const std::string& NameKeyOf(std::size_t index) {
        std::optional<std::string>& key = m_nameKeys[index];
        if (!key) {
            key = WrittenNames::KeyOf(m_entries[index]);
        }
        return *key;
    }

    // Waits for the entry's download while its bytes move the per-file bar; nullopt at a stop.
    // The bar's moves go through the run's batches like every other view call, so they need
    // no flush (which would wake the window for every file).
    std::optional<DownloadPool::Result> AwaitDownload(std::size_t key) {
        std::uint64_t shown = 0;
        for (;;) {
            if (Stopped()) {
                m_inFlight.erase(key);
                return std::nullopt;
            }
            std::chrono::milliseconds slice = kProgressInterval;
            if (m_compared < m_files.size()) {
                CompareAhead();
                slice = std::chrono::milliseconds(0);
            }
            if (auto result = m_downloads->WaitFor(key, slice)) {
                m_inFlight.erase(key);
                return result;
            }
            ShowProgress();
            const std::uint64_t received = m_downloads->Received(key);
            if (received != shown) {
                shown = received;
                m_view.SetFileProgress(
                    static_cast<int>(std::min<std::uint64_t>(received, INT_MAX)));
            }
        }
    }

    RunContext& m_context;
    std::vector<std::string>& m_files;
    std::vector<FailedEntry>& m_failed;
    RunView m_view;
    DispatchedView m_dispatched;
    const CrcFolder m_game;
    // Before the prefetch, whose threads read them.
    const std::vector<std::optional<ListEntry>> m_entries;
    CrcPrefetch m_localCrcs;
    // After the view: its transfers end before the view goes, and with the run.
    std::unique_ptr<DownloadPool> m_downloads;
    LeftoverParts m_leftovers;
    DownloadFolders m_folders;
    std::vector<Ahead> m_ahead;
    std::shared_ptr<const PatchIndex> m_patches;  // made at the first file that differs
    std::vector<std::optional<std::string>> m_nameKeys;
    std::size_t m_examined = 0;  // entries looked at for their downloads
    std::size_t m_compared = 0;  // entries compared, at least as many
    std::uint64_t m_bytesAhead = 0;
    std::string m_failure;  // why the entry Handle gave up on failed
    // What the window shows of the run's downloads.
    RunProgress m_progress;
    std::set<std::size_t> m_inFlight;  // keys of downloads submitted and not yet taken
    std::size_t m_handled = 0;
    int m_barMaximum = -1;
    int m_barPosition = -1;
    int m_taskbarPermille = 0;
    std::string m_status;
};

}  // namespace

std::string LocalCrcText(const std::filesystem::path& file) {
    const auto crc = RegularFileCRC32(file);
    return crc ? CrcText(*crc) : std::string("0");
}

void GetUpdate(RunContext& context, std::vector<std::string>& files) noexcept {
    LauncherView& view = context.view;
    std::vector<FailedEntry> failed;
    try {
        context.ui.Invoke([&view] {
            view.SetStartVisible(false);
            view.SetCheckEnabled(false);
            view.SetTaskbarProgress(TaskbarState::kNormal, 0);
        });
        if (!files.empty()) {
            EntryRun(context, files, failed).Run();
        }
    } catch (...) {
        // An error ends the run quietly; the finish step below still runs.
    }
    try {
        context.ui.Invoke([&context, &view, &failed] {
            view.SetTotalProgress(0);
            view.SetFileProgress(0);
            view.SetStartVisible(true);
            view.SetCheckEnabled(true);
            view.RefreshWindow();
            if (context.finishStatus) {
                context.finishStatus(view);
            }
            // Entries left out of date are named instead of the usual closing text, and the
            // taskbar button stays full in its error colour until the next run.
            if (!failed.empty()) {
                view.SetStatusText(FailureStatusText(failed));
                view.SetTaskbarProgress(TaskbarState::kError, 1000);
            } else {
                view.SetTaskbarProgress(TaskbarState::kNone, 0);
            }
        });
    } catch (...) {
        // Nothing is left to report it to.
    }
    files.clear();
}

}  // namespace vestrel
