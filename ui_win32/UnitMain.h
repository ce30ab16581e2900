// TFMain: the launcher's main window on Windows. It shows the news, the two bars, the status
// line, the self-update notice and the five picture buttons, implements the LauncherView
// operations on those controls, and hands the start-up, the checks and the close to the
// engine, as the Qt window does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainControls.h"
#include "NewsBrowser.h"
#include "ShapedForm.h"
#include "Taskbar.h"
#include "Win32Dispatcher.h"
#include "browser_emulation.h"
#include "launcher.h"
#include "launcher_view.h"

namespace vestrel {

class TForm1;

class TFMain final : public TShapedForm, public LauncherView, public LauncherWindow {
public:
    explicit TFMain(LauncherEnvironment env);
    ~TFMain() override;

    // Shows the window centred on its monitor: FormShow, and the picture and outline at once
    // when the start-up will take them; the start-up follows the first paint.
    void Show();
    // The options dialog; until it is set, the settings button does nothing.
    void SetOptionsDialog(TForm1* form1) { m_form1 = form1; }
    // Work the first frame need not wait for: run once the window has been painted (before
    // the input that follows), or with the start-up when no paint comes.
    void AfterFirstFrame(std::function<void()> work);
    Launcher& Engine() { return *m_launcher; }
    // True once the close clean-up has run; the program then ends.
    bool Closed() const { return m_closed; }
    // Asks the window to close, as the window system's close command does.
    void Close();

    // LauncherView, on the UI thread.
    void SetFileProgressMax(int maximum) override;
    void SetFileProgress(int position) override;
    void AddFileProgress(int bytes) override;
    void SetTotalProgressMax(int maximum) override;
    void SetTotalProgress(int position) override;
    void SetStatusText(const std::string& text) override;
    void SetStartVisible(bool visible) override;
    void SetCheckEnabled(bool enabled) override;
    void ShowSelfUpdateNotice() override;
    void RefreshWindow() override;
    void ShowMessage(const std::string& text) override;
    void SetTaskbarProgress(TaskbarState state, int permille) override;

    // LauncherWindow.
    void ShapeWindow() override;
    void NavigateNews(const std::string& url) override;

    // Handlers.
    void FormShow();
    void FormActivate();
    void ImgBtn1Click();
    void ImgBtn2Click();
    void ImgBtn3Click();
    void ImgBtn4Click();
    void ImgBtn5Click();
    void WebBrowser2NavigateComplete2();

    MainControls Controls;
    HWND Panel1 = nullptr;
    HWND Panel2 = nullptr;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FirstPainted() override;
    void DpiChanged() override;

private:
    void PlaceNewsFrame();
    void CreateBrowser();
    void StartUp();
    void RunAfterFirstFrame();

    static constexpr UINT kStartUpWithoutPaintMs = 1000;

    bool m_firstFrameDone = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
    Win32Dispatcher m_dispatcher;
    std::unique_ptr<TaskbarProgress> m_taskbar;  // made with the first run
    std::string m_executableName;
    std::function<bool()> m_archiveSupport;
    std::string m_pendingNews;
    TForm1* m_form1 = nullptr;
    BrowserEmulationWrite m_browserEmulation;  // FormShow's; its destructor waits
    std::unique_ptr<NewsBrowser> m_browser;
    std::unique_ptr<Launcher> m_launcher;
    bool m_shown = false;
    bool m_painted = false;
    bool m_closed = false;
};

}  // namespace vestrel
