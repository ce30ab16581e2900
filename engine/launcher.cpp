// The launcher's engine: see launcher.h.
#include "launcher.h"

#include <exception>
#include <system_error>

#include "dispatched_view.h"
#include "extract_archive.h"
#include "paths.h"
#include "process.h"
#include "self_update.h"
#include "update_list.h"
#include "worker.h"

namespace vestrel {

namespace {

bool FileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

}  // namespace

Launcher::Launcher(LauncherView& view, UiDispatcher& ui, LauncherWindow& window,
                   LauncherEnvironment env)
    : m_view(view),
      m_ui(ui),
      m_window(window),
      m_env(std::move(env)),
      m_dispatchedView(std::make_unique<DispatchedView>(view, ui)),
      m_http(std::make_unique<HttpClient>(*m_dispatchedView, ui, m_stopRequested,
                                          m_env.executableName)) {
    m_http->SetTransferPolicy(m_env.transfers);
    m_http->ConfineTo(m_env.programFolder);
    if (!m_env.archiveSupport) {
        m_env.archiveSupport = ArchiveSupportAvailable;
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
    m_window.ShapeWindow();
    m_window.NavigateNews(m_settings.NewsUrl);
    return true;
}

void Launcher::GetUpdates() {
    std::exception_ptr error;
    try {
        const bool ok =
            m_http->HTTPGetFile(ListAddress(m_settings.UpdatesUrl), ListFile(), kListSizeCap);
        if (!m_stopRequested.load()) {
            if (ok) {
                LoadListEntries(ListFile(), 'c', m_startupFiles);
                m_view.SetStatusText("");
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
    if (m_selfUpdateState == 1) {
        CheckSelfUpdate();
    }
    if (m_autoCheck == 1 && !m_stopRequested.load()) {
        StartWorker(m_startupFiles);
    }
}

void Launcher::CheckSelfUpdate() {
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
    };
    vestrel::CheckSelfUpdate(context);
}

void Launcher::ImgBtn2Click() {
    if (!m_started || m_stopRequested.load() || Busy()) {
        return;
    }
    RunUiStep([this] {
        m_autoCheck = 0;
        // The entries come from the list fetched earlier; the fresh copy serves the next check.
        LoadListEntries(ListFile(), 'n', m_onDemandFiles);
        m_view.SetStatusText("");
        m_http->HTTPGetFile(ListAddress(m_settings.UpdatesUrl), ListFile(), kListSizeCap);
        if (m_stopRequested.load()) {
            return;
        }
        if (FileExists(ListFile())) {
            StartWorker(m_onDemandFiles);
        }
    });
}

namespace {

// The environment's limits with what updater.ini says of connections and HTTP/2.
DownloadLimits DownloadLimitsOf(DownloadLimits limits, const LauncherSettings& settings) {
    limits.hostConnections = settings.Connections;
    limits.multiplex = settings.Http2;
    return limits;
}

}  // namespace

void Launcher::StartWorker(std::vector<std::string>& files) {
    m_run = std::make_unique<RunContext>(RunContext{
        .view = m_view,
        .ui = m_ui,
        .appDir = m_appDir,
        .updatesUrl = m_settings.UpdatesUrl,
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
        .transfers = m_env.transfers,
        .log = m_env.log,
        .downloads = DownloadLimitsOf(m_env.downloads, m_settings),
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
    }
    if (closed) {
        closed();
    }
}

}  // namespace vestrel
