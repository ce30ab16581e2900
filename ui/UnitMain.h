// TFMain: the launcher's main window. It shows the news, the two bars, the status line, the
// self-update notice and the five picture buttons; what they do and which of them the engine
// changes is the shared MainWindow's (ui_model/main_window.h), which this window feeds Qt's
// events and hands its controls.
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
#include "WidgetControl.h"
#include "main_window.h"

class QLabel;

namespace vestrel {

class TFMain final : public TShapedForm, public MainWindow {
    Q_OBJECT
public:
    // env: where the program lives and how it starts programs; browserFactory: the news view.
    TFMain(LauncherEnvironment env, NewsBrowserFactory browserFactory, QWidget* parent = nullptr);
    ~TFMain() override;

    // The options dialog; until it is set, the settings button does nothing.
    void SetOptionsDialog(QWidget* form1) { m_form1 = form1; }
    // Work the first frame need not wait for (the options dialog, the program's icon): run
    // once the window has been painted, or kStartUpWithoutPaint after its showing when no
    // paint comes; at once (queued) when that moment has passed.
    void AfterFirstFrame(std::function<void()> work);

    // LauncherView and LauncherWindow: what has no control of its own.
    void RefreshWindow() override;
    void ShowMessage(const std::string& text) override;
    void SetTaskbarProgress(TaskbarState state, int permille) override;
    void ShapeWindow() override;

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

    // MainWindow.
    void CloseWindow() override;
    void ShowOptionsDialog() override;
    void NavigateBrowser(const std::string& url) override;

private:
    void CreateControls();
    void CreateBrowser();
    void StartUp();
    void RunAfterFirstFrame();

    static constexpr int kStartUpWithoutPaint = 1000;  // ms after the showing

    QtDispatcher m_dispatcher;
    LauncherEntry m_taskbar;
    NewsBrowserFactory m_browserFactory;
    QImage m_picture;  // Image1's picture
    QPointer<QWidget> m_form1;
    WidgetControl m_status;
    WidgetControl m_start;
    WidgetControl m_check;
    WidgetControl m_notice;
    WidgetControl m_newsFrame;
    bool m_shown = false;
    bool m_painted = false;
    bool m_firstFrameDone = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};

}  // namespace vestrel
