// The launcher's engine: see launcher.h.
#include "launcher.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iterator>
#include <system_error>

#include "atomic_file.h"
#include "body_check.h"
#include "dispatched_view.h"
#include "extract_archive.h"
#include "game_start.h"
#include "list_head_start.h"
#include "paths.h"
#include "profile.h"
#include "run_file.h"
#include "self_update.h"
#include "transfer.h"
#include "update_list.h"
#include "whole_file.h"
#include "worker.h"

namespace vestrel {

namespace {

// Empties an owning pointer when the scope ends, however it ends.
template <class T>
class ResetOnExit {
public:
    explicit ResetOnExit(std::unique_ptr<T>& owner) : m_owner(owner) {}
    ~ResetOnExit() { m_owner.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    std::unique_ptr<T>& m_owner;
};

bool FileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

void RemoveFile(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// The file's bytes, or nothing when it is larger than maxSize or cannot be read.
std::optional<std::string> ReadCapped(const std::filesystem::path& file, std::size_t maxSize) {
    FileBytes bytes;
    if (ReadWholeFile(file, maxSize, bytes) != 0) {
        return std::nullopt;
    }
    return std::string(bytes.View());
}

// No honest list comes near this (a list is read whole, as the profile reader does).
constexpr std::size_t kMaxListSize = 32 * 1024 * 1024;

// No signature comes near this; a server sending more is cut off.
constexpr std::uint64_t kMaxSignatureSize = 64 * 1024;

}  // namespace

Launcher::Launcher(LauncherView& view, UiDispatcher& ui, LauncherWindow& window,
                   LauncherEnvironment env)
    : m_view(view),
      m_ui(ui),
      m_window(window),
      m_env(std::move(env)),
      m_dispatchedView(std::make_unique<DispatchedView>(view, ui)),
      m_http(std::make_unique<HttpClient>(*m_dispatchedView, ui, m_stopRequested,
                                          m_env.executableName)),
      m_keptLists(m_env.keptLists.empty() ? UserKeptListsFolder() : m_env.keptLists, kMaxListSize) {
    m_http->SetTransferPolicy(m_env.transfers);
    m_http->ConfineTo(m_env.programFolder);
    if (!m_env.archiveSupport) {
        m_env.archiveSupport = ArchiveSupportAvailable;
    }
    if (!m_env.releases) {
        m_env.releases = std::make_shared<FileReleaseStore>(UserReleaseFile());
    }
}

Launcher::~Launcher() {
    m_stopRequested.store(true);
    WaitForWorker();
}

std::filesystem::path Launcher::LocalPath(std::string_view relative) const {
    return ResolveRelative(m_appDir, relative);
}

std::filesystem::path Launcher::ListFile() const {
    return LocalPath(kListFileName);
}

std::filesystem::path Launcher::SignatureFile() const {
    return LocalPath(std::string(kListFileName) + std::string(kSignatureSuffix));
}

void Launcher::FormActivate() {
    if (m_activated) {
        return;
    }
    m_activated = true;
    RunUiStep([this] {
        if (InitLauncher()) {
            GetUpdates();
        }
    });
}

bool Launcher::InitLauncher() {
    m_appDir = m_env.programFolder;
    if (!m_env.archiveSupport()) {
        m_view.ShowMessage(kNoArchiveSupportMessage);
        return false;
    }
    m_onDemandFiles.clear();
    m_startupFiles.clear();
    m_started = true;
    m_autoCheck = 1;
    m_selfUpdateState = 1;
    m_settings = LoadLauncherSettings(m_appDir);
    for (const std::string& line : m_settings.Ignored) {
        Log(line);
    }
    m_http->SetTransferPolicy(Transfers());
    m_keyRequired = !m_settings.PublicKey.empty();
    m_key = m_keyRequired ? ParsePublicKey(m_settings.PublicKey) : std::nullopt;
    if (!m_keyRequired) {
        Log("the update channel " + m_settings.UpdatesUrl +
            " is unsigned: its files are installed without a check of who published them (a "
            "PublicKey setting makes the launcher require signed releases)");
    }
    m_window.ShapeWindow();
    m_window.NavigateNews(m_settings.NewsUrl);
    return true;
}

void Launcher::GetUpdates() {
    PrepareDownloads();
    // Without a run to take them, the connections opened ahead close when this step ends.
    const ResetOnExit dropUnused(m_nextDownloads);
    std::exception_ptr error;
    std::shared_ptr<const ProfileFile> list;
    try {
        const ListFetch fetched = FetchList('c');
        if (!m_stopRequested.load()) {
            if (fetched == ListFetch::Ready) {
                list = ReadList();
                LoadListEntries(*list, 'c', m_startupFiles);
                m_view.SetStatusText("");
            } else if (fetched == ListFetch::Refused) {
                // VerifyList told the player why and removed the list.
            } else {
                m_view.SetStatusText(kListNotFoundStatus);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    m_view.SetStartVisible(true);
    m_view.SetCheckEnabled(true);
    m_view.RefreshWindow();
    if (error) {
        std::rethrow_exception(error);
    }
    if (m_stopRequested.load() || !FileExists(ListFile())) {
        return;  // without a list on disk: no self-update check, no run, AutoCheck stays 1
    }
    if (m_keyRequired && !m_trusted) {
        return;  // a list left from before was never verified: nothing is used from it
    }
    if (!list) {
        list = ReadList();  // the one left from before, when the fetch failed
    }
    if (m_selfUpdateState == 1) {
        CheckSelfUpdate(list);
    }
    if (m_autoCheck == 1 && !m_stopRequested.load()) {
        StartWorker(m_startupFiles, m_trusted, list);
    }
}

std::shared_ptr<const ProfileFile> Launcher::ReadList() const {
    return std::make_shared<const ProfileFile>(ProfileFile::Load(ListFile()));
}

void Launcher::CheckSelfUpdate(std::shared_ptr<const ProfileFile> list) {
    SelfUpdateContext context{
        .view = m_view,
        .http = *m_http,
        .appDir = m_appDir,
        .settings = m_settings,
        .selfUpdateState = m_selfUpdateState,
        .stopRequested = m_stopRequested,
        .runFile =
            m_env.runFile
                ? m_env.runFile
                : [this](const std::filesystem::path& file) { RunFile(file, m_settings.Runner); },
        .requireSigned = m_keyRequired,
        .trusted = m_trusted,
        .list = std::move(list),
        .beforeFetchingLauncher = [this] { m_nextDownloads.reset(); },
    };
    vestrel::CheckSelfUpdate(context);
}

bool Launcher::ImgBtn1Click() {
    try {
        StartGame(LocalPath(m_settings.GameExe), m_settings.Runner);
    } catch (const NoRunnerError& e) {
        m_view.ShowMessage(e.what());  // the player can install Wine and try again
        return false;
    }
    return true;
}

void Launcher::ImgBtn2Click() {
    if (!m_started || m_stopRequested.load() || Busy()) {
        return;
    }
    RunUiStep([this] {
        m_autoCheck = 0;
        m_view.SetStatusText("");
        PrepareDownloads();
        const ResetOnExit dropUnused(m_nextDownloads);
        const ListFetch fetched = FetchList('n');
        if (m_stopRequested.load() || fetched == ListFetch::Refused) {
            return;
        }
        if (!FileExists(ListFile())) {
            return;
        }
        // The entries come from the list just fetched: a check against the copy fetched before
        // would miss what the operator published since and call the files up to date. When the
        // fetch failed, the copy on disk is all there is. With a key, the list on disk passed
        // its check when it was fetched; the run holds to what it signed.
        const std::shared_ptr<const SignedList> trusted = m_trusted;
        const std::shared_ptr<const ProfileFile> list = ReadList();
        if (!m_keyRequired || trusted) {
            LoadListEntries(*list, 'n', m_onDemandFiles);
        }
        StartWorker(m_onDemandFiles, trusted, list);
    });
}

namespace {

// Every update address but the one in use, in their order.
std::vector<std::string> OtherAddresses(const std::vector<std::string>& addresses,
                                        const std::string& inUse) {
    std::vector<std::string> others;
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(others),
                 [&](const std::string& address) { return address != inUse; });
    return others;
}

// The environment's limits with what updater.ini says of connections and HTTP/2.
DownloadLimits DownloadLimitsOf(DownloadLimits limits, const LauncherSettings& settings) {
    limits.hostConnections = settings.Connections;
    limits.multiplex = settings.Http2;
    return limits;
}

// The request for an address of which a copy is kept: only if the resource changed since.
RequestOptions AskIfChanged(const std::optional<KeptAnswer>& kept, bool compressed) {
    RequestOptions request;
    request.compressed = compressed;
    if (kept) {
        request.ifNoneMatch = kept->etag;
        request.ifModifiedSince = kept->lastModified;
    }
    return request;
}

}  // namespace

UpdateSources Launcher::Sources() const {
    return UpdateSources{
        .updatesUrl = m_settings.UpdatesUrl,
        .mirrors = OtherAddresses(m_settings.UpdatesUrls, m_settings.UpdatesUrl),
        .versioned = m_settings.VersionedUrls,
    };
}

TransferPolicy Launcher::Transfers() const {
    TransferPolicy policy = m_env.transfers;
    if (m_settings.MaxDownloadRate != 0) {
        policy = HeldTo(policy, m_settings.MaxDownloadRate);
        policy.maxBytesPerSecond = m_settings.MaxDownloadRate;
    }
    return policy;
}

void Launcher::PrepareDownloads() {
    m_nextDownloads = std::make_unique<DownloadPool>(m_stopRequested, m_env.executableName,
                                                     DownloadLimitsOf(m_env.downloads, m_settings),
                                                     Transfers(), m_appDir);
}

Launcher::ListFetch Launcher::FetchList(char runKind) {
    const std::vector<std::string>& addresses = m_settings.UpdatesUrls;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        m_settings.UpdatesUrl = addresses[i];
        const bool othersLeft = i + 1 < addresses.size();
        if (const std::optional<ListFetch> fetched = FetchListFrom(othersLeft, runKind)) {
            if (*fetched != ListFetch::Failed || m_stopRequested.load()) {
                return *fetched;
            }
            break;  // the operator's answer (a 404, ...): no other address is asked
        }
        Log("the list could not be fetched from " + addresses[i] + " (" + m_http->LastError() +
            "): " + addresses[i + 1] + " is tried next");
    }
    m_settings.UpdatesUrl = addresses.front();
    m_view.ShowMessage("Error while downloading " + ListAddress(addresses.front()));
    return ListFetch::Failed;
}

std::optional<Launcher::ListFetch> Launcher::FetchListFrom(bool otherAddressesLeft, char runKind) {
    const std::string address = ListAddress(m_settings.UpdatesUrl);
    std::optional<KeptAnswer> kept = m_keptLists.Find(address);
    for (;;) {
        // The list compresses well (about 2:1 and better); the signature is too short to gain.
        AnswerFacts answer;
        RequestOptions request = AskIfChanged(kept, /*compressed=*/true);
        request.otherAddressesLeft = otherAddressesLeft;
        // A list that changed is what brings downloads, from the server that sends it. An
        // unsigned list's first entries begin the downloads of missing files as they arrive
        // (see ListHeadStart). A signed one is used only once checked: the run's connections
        // open while its body arrives, rather than a round trip after it, which a run over
        // many files on a distant link pays on every connection. An unchanged list (a 304)
        // opens none: the most common start keeps to the list's one connection.
        std::optional<ListHeadStart> headStart;
        if (DownloadPool* downloads = m_nextDownloads.get(); downloads && !m_keyRequired) {
            headStart.emplace(*downloads, m_appDir, Sources(), runKind, address);
            request.onBodyBegins = [&headStart] { headStart->Restart(); };
            request.onBodyPiece = [&headStart](std::string_view piece) { headStart->Take(piece); };
        } else if (downloads) {
            request.onBodyBegins = [downloads, address] {
                try {
                    downloads->Preconnect(address);
                } catch (...) {
                    // Out of memory: the run opens its connections with its first download.
                }
            };
        }
        if (!m_http->HTTPGetFile(address, ListFile(), kListSizeCap, request, answer,
                                 /*reportFailure=*/false)) {
            if (otherAddressesLeft && !m_stopRequested.load() &&
                m_http->LastFailureWantsAnotherServer()) {
                return std::nullopt;
            }
            return ListFetch::Failed;
        }
        const bool fromKept = answer.notModified;
        if (fromKept) {
            try {
                WriteFileAtomically(ListFile(), kept->body);
            } catch (const std::exception& e) {
                Log("the list kept from " + address + " cannot be written to the game folder (" +
                    e.what() + ")");
                m_keptLists.Forget(address);
                kept.reset();
                continue;
            }
        }
        // Read once, for its check and for the copy kept of it.
        std::optional<std::string> body = fromKept ? std::optional<std::string>(kept->body)
                                                   : ReadCapped(ListFile(), kMaxListSize);
        if (m_keyRequired && !VerifyList(body, fromKept, /*tellPlayer=*/!fromKept)) {
            if (m_stopRequested.load()) {
                return ListFetch::Refused;
            }
            if (fromKept) {
                // A kept copy that fails any check goes, and the list is fetched whole.
                m_keptLists.Forget(address);
                m_keptLists.Forget(address + std::string(kSignatureSuffix));
                kept.reset();
                continue;
            }
            m_keptLists.Forget(address);
            return ListFetch::Refused;
        }
        if (!fromKept && body) {
            m_keptLists.Keep(address, KeptAnswer{.etag = answer.etag,
                                                 .lastModified = answer.lastModified,
                                                 .body = std::move(*body)});
        }
        return ListFetch::Ready;
    }
}

bool Launcher::VerifyList(const std::optional<std::string>& list, bool listFromKept,
                          bool tellPlayer) {
    const std::string address = ListAddress(m_settings.UpdatesUrl);
    const std::string signatureAddress = address + std::string(kSignatureSuffix);
    const auto signatureFile = SignatureFile();
    RemoveFile(signatureFile);
    // A list fetched anew is checked against a signature fetched anew; the kept list's may be
    // kept too.
    const std::optional<KeptAnswer> keptSignature =
        listFromKept ? m_keptLists.Find(signatureAddress) : std::nullopt;
    // Fetched quietly: a missing signature is told once, as the refusal it causes.
    std::optional<std::string> signature;
    AnswerFacts signatureAnswer;
    if (m_http->HTTPGetFile(signatureAddress, signatureFile, kMaxSignatureSize,
                            AskIfChanged(keptSignature, /*compressed=*/false), signatureAnswer,
                            false)) {
        signature = signatureAnswer.notModified ? keptSignature->body
                                                : ReadCapped(signatureFile, kMaxSignatureSize);
    }
    RemoveFile(signatureFile);
    if (m_stopRequested.load()) {
        RemoveFile(ListFile());
        return false;
    }
    ListVerdict verdict;
    if (!list) {
        verdict.refusal = ListRefusal::Damaged;
    } else if (m_key) {
        verdict = CheckSignedList(
            *m_key, *list, signature, m_settings.Channel,
            [this](const std::string& channel) { return ReleaseFloorOf(channel); },
            static_cast<std::int64_t>(std::time(nullptr)));
    } else {
        verdict.refusal = ListRefusal::NoValidKey;
    }
    if (verdict.refusal != ListRefusal::None) {
        RemoveFile(ListFile());
        if (tellPlayer) {
            m_view.SetStatusText(kRefusedStatus);
            m_view.ShowMessage(RefusalMessage(verdict.refusal, address));
        } else {
            Log("the list kept from " + address + " was refused (" +
                RefusalMessage(verdict.refusal, address) + "): it is fetched whole");
        }
        return false;
    }
    if (signature && !signatureAnswer.notModified) {
        m_keptLists.Keep(signatureAddress, KeptAnswer{.etag = signatureAnswer.etag,
                                                      .lastModified = signatureAnswer.lastModified,
                                                      .body = *signature});
    }
    RecordAccepted(verdict.list->Channel(), verdict.list->Release());
    m_trusted = verdict.list;
    return true;
}

std::optional<std::uint64_t> Launcher::ReleaseFloorOf(const std::string& channel) {
    const std::string identity = ReleaseIdentity(*m_key, channel);
    std::optional<std::uint64_t> highest;
    if (const auto accepted = m_acceptedSinceStart.find(identity);
        accepted != m_acceptedSinceStart.end()) {
        highest = accepted->second;
    }
    try {
        std::optional<std::uint64_t> kept = m_env.releases->Highest(identity);
        if (!kept) {
            // Kept under an update address before channels.
            for (const std::string& address : m_settings.UpdatesUrls) {
                const std::optional<std::uint64_t> underAddress = m_env.releases->Highest(address);
                if (underAddress && (!kept || *underAddress > *kept)) {
                    kept = underAddress;
                }
            }
        }
        if (kept && (!highest || *kept > *highest)) {
            highest = kept;
        }
    } catch (const std::exception& e) {
        Log(std::string("the record of accepted releases cannot be read (") + e.what() +
            "): only a release older than one accepted since this start is refused");
    }
    return highest;
}

void Launcher::RecordAccepted(const std::string& channel, std::uint64_t release) {
    const std::string identity = ReleaseIdentity(*m_key, channel);
    std::uint64_t& accepted = m_acceptedSinceStart[identity];
    accepted = std::max(accepted, release);
    try {
        m_env.releases->Accept(identity, release);
    } catch (const std::exception& e) {
        Log("release " + std::to_string(release) + " cannot be recorded as accepted (" + e.what() +
            "): a later start cannot refuse an older release");
    }
}

void Launcher::Log(const std::string& line) const {
    LogLine(m_env.log, line);
}

void Launcher::StartWorker(std::vector<std::string>& files,
                           std::shared_ptr<const SignedList> trusted,
                           std::shared_ptr<const ProfileFile> list) {
    m_run = std::make_unique<RunContext>(RunContext{
        .view = m_view,
        .ui = m_ui,
        .appDir = m_appDir,
        .sources = Sources(),
        .userAgent = m_env.executableName,
        .stopRequested = m_stopRequested,
        .finishStatus =
            [this](LauncherView& view) {
                if (m_autoCheck == 0) {
                    view.SetStatusText(kAllUpdatedStatus);
                } else {
                    m_autoCheck = 0;
                    view.SetStatusText("");
                }
            },
        .crcHelpers = m_env.crcHelpers,
        .transfers = Transfers(),
        .requireSigned = m_keyRequired,
        .trusted = std::move(trusted),
        .list = std::move(list),
        .log = m_env.log,
        .downloads = DownloadLimitsOf(m_env.downloads, m_settings),
        .downloadPool = std::move(m_nextDownloads),
    });
    m_workerEnded.store(false);
    m_updateThread = std::thread([this, &files] {
        GetUpdate(*m_run, files);
        m_workerEnded.store(true);
    });
}

bool Launcher::WorkerRunning() {
    if (!m_updateThread.joinable()) {
        return false;
    }
    if (!m_workerEnded.load()) {
        return true;
    }
    m_updateThread.join();
    m_run.reset();
    return false;
}

void Launcher::WaitForWorker() {
    if (!m_updateThread.joinable()) {
        return;
    }
    // The worker waits for its hand-overs, so the UI thread keeps performing them.
    m_ui.PumpUntil([this] { return m_workerEnded.load(); });
    WorkerRunning();
}

bool Launcher::Busy() {
    return m_uiSteps > 0 || WorkerRunning();
}

void Launcher::RunUiStep(const std::function<void()>& step) {
    ++m_uiSteps;
    std::exception_ptr error;
    try {
        step();
    } catch (...) {
        error = std::current_exception();
    }
    --m_uiSteps;
    if (m_uiSteps == 0 && m_pendingClose) {
        auto closed = std::move(m_pendingClose);
        m_pendingClose = nullptr;
        CloseNow(closed);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void Launcher::FormClose(std::function<void()> closed) {
    m_stopRequested.store(true);
    if (m_closing) {
        return;
    }
    m_closing = true;
    if (m_uiSteps > 0) {
        // The running step sees the stop at its next block and returns; the close goes on then.
        m_pendingClose = std::move(closed);
        return;
    }
    CloseNow(closed);
}

void Launcher::CloseNow(const std::function<void()>& closed) {
    WaitForWorker();
    m_startupFiles.clear();
    m_onDemandFiles.clear();
    m_settings = LauncherSettings{};
    if (m_started) {
        std::error_code ignored;
        const auto list = ListFile();
        if (FileExists(list)) {
            std::filesystem::remove(list, ignored);
        }
        RemoveFile(SignatureFile());
    }
    if (closed) {
        closed();
    }
}

}  // namespace vestrel
