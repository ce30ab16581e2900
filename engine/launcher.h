// The launcher's engine: the start-up at the main window's first activation, the on-demand
// check, the close, and the state they share. Every method runs on the UI thread; the one
// worker thread runs GetUpdate and reaches the window only through the dispatcher.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download_pool.h"
#include "entry_download.h"
#include "http.h"
#include "kept_answers.h"
#include "launcher_view.h"
#include "minisign.h"
#include "release_store.h"
#include "run_failures.h"
#include "settings.h"
#include "signed_list.h"

namespace vestrel {

struct RunContext;

// What the start-up asks of the main window beyond the view operations.
class LauncherWindow {
public:
    virtual ~LauncherWindow() = default;
    // Gives the window the background and outline of its picture.
    virtual void ShapeWindow() = 0;
    // Sends the news browser to the address.
    virtual void NavigateNews(const std::string& url) = 0;
};

struct LauncherEnvironment {
    std::filesystem::path programFolder;  // the folder of the launcher's executable
    std::string executableName;           // its file name: the user agent, the self entry's peer
    // Whether archives can be unpacked at all; without it the start-up stops with a message.
    std::function<bool()> archiveSupport;
    // Starts a program file (the update script); empty: RunFile with the "Runner" setting.
    std::function<void(const std::filesystem::path&)> runFile;
    unsigned crcHelpers = 1;     // threads reading ahead during a run
    TransferPolicy transfers{};  // the limits of every download
    // The highest signed release accepted for each channel; empty: the user's own store.
    std::shared_ptr<ReleaseStore> releases = nullptr;
    // Lines worth a look afterwards: why entries could not be updated, an unsigned channel, a
    // record of releases that cannot be kept; may be empty.
    LogSink log{};
    DownloadLimits downloads{};  // the run's parallel downloads
    // Where the last list of each update address is kept for the next start's conditional
    // request; empty: the user's own folder (UserKeptListsFolder).
    std::filesystem::path keptLists{};
};

inline constexpr const char* kNoArchiveSupportMessage =
    "File 7z.dll not found in current directory. Please re-download the launcher!";
inline constexpr const char* kListNotFoundStatus = "ERROR: LST file not found";
inline constexpr const char* kAllUpdatedStatus = "All the files have been updated";

class Launcher {
public:
    Launcher(LauncherView& view, UiDispatcher& ui, LauncherWindow& window, LauncherEnvironment env);
    // Stops and waits for a running worker, still performing its hand-overs.
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // The main window was activated: the first time, the start-up (InitLauncher, GetUpdates).
    void FormActivate();
    // The START button: starts the game. True when it started and the window is to close. A
    // Windows game without a runner is told to the player and the window stays (false); a
    // missing game or any other failure to start throws, for the error report.
    bool ImgBtn1Click();
    // The check-files button: an on-demand run, unless the engine is busy.
    void ImgBtn2Click();
    // The main window closes. closed() is called once the clean-up is done: at once, or, when
    // the close came in while a start-up or check step was pumping events, when that step has
    // returned. A second close while the first is under way is ignored.
    void FormClose(std::function<void()> closed);

    // A start-up or check step is running, or a worker has not ended yet.
    bool Busy();
    // The start-up passed the archive-support test.
    bool Started() const { return m_started; }
    bool StopRequested() const { return m_stopRequested.load(); }

    const LauncherSettings& Settings() const { return m_settings; }
    const std::filesystem::path& AppDir() const { return m_appDir; }
    // A path relative to the program folder ("\" separators, any letter case) as a local path.
    std::filesystem::path LocalPath(std::string_view relative) const;

    int AutoCheck() const { return m_autoCheck; }
    int SelfUpdateState() const { return m_selfUpdateState; }
    const std::vector<std::string>& StartupFiles() const { return m_startupFiles; }
    const std::vector<std::string>& OnDemandFiles() const { return m_onDemandFiles; }

private:
    bool InitLauncher();
    void GetUpdates();
    // The list in the game folder, parsed once for the entries, the self entry and the
    // patches of the step that reads it.
    std::shared_ptr<const ProfileFile> ReadList() const;
    void CheckSelfUpdate(std::shared_ptr<const ProfileFile> list);
    // How the fetch of the list ended: it stands in the game folder (with a key, checked), it
    // was refused (the player was told), or it could not be fetched.
    enum class ListFetch { Ready, Refused, Failed };
    // Tries the update addresses in order: the next one takes over when one cannot be reached,
    // answers with 5xx, stalls or times out; the one that serves the list serves its signature
    // and the run (m_settings.UpdatesUrl). The player is told of the first address's failure
    // only when every address failed. runKind: the entries of the run that follows ('c' at
    // the start, 'n' for a check), whose downloads may begin while the list arrives.
    ListFetch FetchList(char runKind);
    // The list from m_settings.UpdatesUrl; nothing when it failed for want of a server and
    // otherAddressesLeft.
    std::optional<ListFetch> FetchListFrom(bool otherAddressesLeft, char runKind);
    // Checks the list in the game folder (list: its bytes, nothing when it could not be
    // read) against its signature, fetched beside it (on condition that it changed when the
    // list came from the kept copy). tellPlayer false: a refusal is logged only.
    bool VerifyList(const std::optional<std::string>& list, bool listFromKept, bool tellPlayer);
    std::optional<std::uint64_t> ReleaseFloorOf(const std::string& channel);
    void RecordAccepted(const std::string& channel, std::uint64_t release);
    void Log(const std::string& line) const;
    // The next run's downloads, without a connection yet (see FetchListFrom).
    void PrepareDownloads();
    // Where the run's downloads come from: the address that served the list, then the others.
    UpdateSources Sources() const;
    // The environment's limits of every download, with the speed limit of updater.ini.
    TransferPolicy Transfers() const;
    void StartWorker(std::vector<std::string>& files, std::shared_ptr<const SignedList> trusted,
                     std::shared_ptr<const ProfileFile> list);
    bool WorkerRunning();
    void WaitForWorker();
    void RunUiStep(const std::function<void()>& step);
    void CloseNow(const std::function<void()>& closed);
    std::filesystem::path ListFile() const;
    std::filesystem::path SignatureFile() const;

    LauncherView& m_view;
    UiDispatcher& m_ui;
    LauncherWindow& m_window;
    LauncherEnvironment m_env;
    std::unique_ptr<LauncherView> m_dispatchedView;
    std::unique_ptr<HttpClient> m_http;  // the UI thread's downloads (the lists, the launcher)
    KeptAnswers m_keptLists;             // the lists and signatures of earlier starts

    // Engine state.
    std::filesystem::path m_appDir;
    bool m_started = false;  // AppDirSlash is set
    LauncherSettings m_settings;
    std::vector<std::string> m_startupFiles;
    std::vector<std::string> m_onDemandFiles;
    // With a public key set, nothing from a list is used before its signature was verified.
    bool m_keyRequired = false;
    std::optional<PublicKey> m_key;               // nothing when the key set is not a valid one
    std::shared_ptr<const SignedList> m_trusted;  // the last list that passed
    // The highest release accepted since the start for each channel: the floor that holds when
    // the user's record cannot be read or written.
    std::map<std::string, std::uint64_t> m_acceptedSinceStart;
    int m_autoCheck = 0;
    int m_selfUpdateState = 0;
    std::thread m_updateThread;
    std::unique_ptr<RunContext> m_run;
    std::atomic<bool> m_workerEnded{true};
    std::atomic<bool> m_stopRequested{false};
    // The next run's downloads, whose connections open while a changed list arrives; after
    // the stop flag, which its transfers read until they end.
    std::unique_ptr<DownloadPool> m_nextDownloads;
    bool m_activated = false;

    int m_uiSteps = 0;  // start-up or check steps in progress (nested through event pumping)
    bool m_closing = false;
    std::function<void()> m_pendingClose;
};

}  // namespace vestrel
