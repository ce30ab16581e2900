// The main window's behaviour, the same in every front end: which control each of the engine's
// view operations changes, what the five buttons and the news page's arrival do, the browser
// emulation value written at the window's show, the news address kept until the browser is
// made, and the close clean-up. A front end's window derives from MainWindow, hands it its
// controls behind the small interfaces of control_handles.h, and adds only its widgets, their
// drawing and the toolkit's events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser_emulation.h"
#include "control_handles.h"
#include "launcher.h"
#include "launcher_view.h"

namespace vestrel {

// The controls the window's behaviour changes, named by the part they play.
struct MainWindowControls {
    BarControl* fileBar = nullptr;       // Gauge1
    BarControl* totalBar = nullptr;      // Gauge2
    ControlHandle* status = nullptr;     // Label3
    ControlHandle* start = nullptr;      // ImgBtn1
    ControlHandle* check = nullptr;      // ImgBtn2
    ControlHandle* notice = nullptr;     // Label5, the self-update notice
    ControlHandle* newsFrame = nullptr;  // Panel1, shown once a page has arrived
};

class MainWindow : public LauncherView, public LauncherWindow {
public:
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Launcher& Engine() { return *m_launcher; }
    // True once the close clean-up has run; the program then ends.
    bool Closed() const { return m_closed; }

    // LauncherView: the bars, the status line, the start and check buttons and the notice.
    void SetFileProgressMax(int maximum) final;
    void SetFileProgress(int position) final;
    void AddFileProgress(int bytes) final;
    void SetTotalProgressMax(int maximum) final;
    void SetTotalProgress(int position) final;
    void SetStatusText(const std::string& text) final;
    void SetStartVisible(bool visible) final;
    void SetCheckEnabled(bool enabled) final;
    void ShowSelfUpdateNotice() final;
    // LauncherWindow: the news page, at once where the browser is made, else once it is.
    void NavigateNews(const std::string& url) final;

    // Handlers.
    void FormShow();  // starts writing the browser emulation value
    void FormActivate();
    void ImgBtn1Click();  // start the game, closing the window when it started
    void ImgBtn2Click();  // check every file
    void ImgBtn3Click();  // cancel: close
    void ImgBtn4Click();  // the title bar's X: close
    void ImgBtn5Click();  // settings: the options dialog
    void WebBrowser2NavigateComplete2();

protected:
    MainWindow() = default;
    ~MainWindow() override;

    // Makes the engine over this window (the front end's constructor, once its controls and
    // dispatcher exist), and lets it go before the controls do (the front end's destructor:
    // it waits for a worker that still talks to them).
    void StartEngine(UiDispatcher& dispatcher, LauncherEnvironment env);
    void StopEngine();
    void SetControls(const MainWindowControls& controls) { m_controls = controls; }

    // Whether archives can be unpacked: the start-up shapes the window only then.
    bool ArchiveSupport() const { return m_archiveSupport(); }
    // The browser is about to be made: waits for the emulation value, and gives the address
    // the news page is to show, if one was asked for.
    const std::optional<std::string>& BrowserMade();
    // Runs the engine's close clean-up for a close the window was asked for (not twice, not
    // after it has closed); once done, the window counts as closed and `closed` runs.
    void CloseAsked(std::function<void()> closed);

    // What the front end does in its toolkit.
    virtual void CloseWindow() = 0;  // as the window system's close does
    // Disables this window and shows the options dialog, where there is one yet.
    virtual void ShowOptionsDialog() = 0;
    // Sends the news browser to the address, where it has been made.
    virtual void NavigateBrowser(const std::string& url) = 0;

private:
    MainWindowControls m_controls;
    std::string m_executableName;
    std::function<bool()> m_archiveSupport;
    std::optional<std::string> m_pendingNews;
    BrowserEmulationWrite m_browserEmulation;  // FormShow's; its destructor waits
    std::unique_ptr<Launcher> m_launcher;
    bool m_closed = false;
};

}  // namespace vestrel
