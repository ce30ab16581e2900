// TFMain: the launcher's main window on Windows. It shows the news, the two bars, the status
// line, the self-update notice and the five picture buttons; what they do and which of them
// the engine changes is the shared MainWindow's (ui_model/main_window.h), as in the Qt window,
// which this window feeds the window messages and hands its controls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlHandles.h"
#include "MainControls.h"
#include "NewsBrowser.h"
#include "ShapedForm.h"
#include "Taskbar.h"
#include "Win32Dispatcher.h"
#include "main_window.h"

namespace vestrel {

class TForm1;

class TFMain final : public TShapedForm, public MainWindow {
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
    // Asks the window to close, as the window system's close command does.
    void Close();

    // LauncherView and LauncherWindow: what has no control of its own.
    void RefreshWindow() override;
    void ShowMessage(const std::string& text) override;
    void SetTaskbarProgress(TaskbarState state, int permille) override;
    void ShapeWindow() override;

    MainControls Controls;
    HWND Panel1 = nullptr;
    HWND Panel2 = nullptr;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FirstPainted() override;
    void DpiChanged() override;

    // MainWindow.
    void CloseWindow() override;
    void ShowOptionsDialog() override;
    void NavigateBrowser(const std::string& url) override;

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
    TForm1* m_form1 = nullptr;
    GraphicControlHandle m_status;
    GraphicControlHandle m_start;
    GraphicControlHandle m_check;
    GraphicControlHandle m_notice;
    ChildWindowHandle m_newsFrame{nullptr};  // Panel1, once made
    std::unique_ptr<NewsBrowser> m_browser;
    bool m_shown = false;
    bool m_painted = false;
};

}  // namespace vestrel
