// TFMain: the launcher's main window. It shows the news, the two bars, the status line, the
// self-update notice and the five picture buttons, implements the LauncherView operations on
// those controls, and hands the start-up, the checks and the close to the engine.
#pragma once

#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Gauge.h"
#include "ImgBtn.h"
#include "LauncherEntry.h"
#include "NewsBrowser.h"
#include "QtDispatcher.h"
#include "ShapedForm.h"
#include "browser_emulation.h"
#include "launcher.h"
#include "launcher_view.h"

class QLabel;

namespace vestrel {

class TFMain final : public TShapedForm, public LauncherView, public LauncherWindow {
    Q_OBJECT
public:
    // env: where the program lives and how it starts programs; browserFactory: the news view.
    TFMain(LauncherEnvironment env, NewsBrowserFactory browserFactory, QWidget* parent = nullptr);
    ~TFMain() override;

    // The options dialog; until it is set, the settings button does nothing.
    void SetOptionsDialog(QWidget* form1) { m_form1 = form1; }
    Launcher& Engine() { return *m_launcher; }
    // True once the close clean-up has run; the program then ends.
    bool Closed() const { return m_closed; }
    // Work the first frame need not wait for (the options dialog, the program's icon): run
    // once the window has been painted, or kStartUpWithoutPaint after its showing when no
    // paint comes; at once (queued) when that moment has passed.
    void AfterFirstFrame(std::function<void()> work);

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

    // The controls, in the order they are declared.
    TGauge* Gauge1 = nullptr;
    TGauge* Gauge2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    TImgBtn* ImgBtn1 = nullptr;
    TImgBtn* ImgBtn2 = nullptr;
    TImgBtn* ImgBtn3 = nullptr;
    TImgBtn* ImgBtn4 = nullptr;
    TImgBtn* ImgBtn5 = nullptr;
    QWidget* Panel1 = nullptr;
    NewsBrowser* WebBrowser2 = nullptr;
    QWidget* Panel2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateBrowser();
    void StartUp();
    void RunAfterFirstFrame();

    static constexpr int kStartUpWithoutPaint = 1000;  // ms after the showing

    QtDispatcher m_dispatcher;
    LauncherEntry m_taskbar;
    NewsBrowserFactory m_browserFactory;
    std::string m_executableName;
    std::function<bool()> m_archiveSupport;
    QImage m_picture;  // Image1's picture
    QString m_pendingNews;
    QPointer<QWidget> m_form1;
    BrowserEmulationWrite m_browserEmulation;  // FormShow's; its destructor waits
    std::unique_ptr<Launcher> m_launcher;
    bool m_shown = false;
    bool m_painted = false;
    bool m_closed = false;
    bool m_firstFrameDone = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

}  // namespace vestrel
