// The main window's behaviour: see main_window.h.
#include "main_window.h"

#include <utility>

#include "extract_archive.h"

namespace vestrel {

MainWindow::~MainWindow() = default;

void MainWindow::StartEngine(UiDispatcher& dispatcher, LauncherEnvironment env) {
    m_executableName = env.executableName;
    m_archiveSupport = env.archiveSupport ? env.archiveSupport : ArchiveSupportAvailable;
    m_launcher = std::make_unique<Launcher>(*this, dispatcher, *this, std::move(env));
}

void MainWindow::StopEngine() {
    m_launcher.reset();
}

// --- LauncherView -------------------------------------------------------------------------

void MainWindow::SetFileProgressMax(int maximum) {
    m_controls.fileBar->SetMaximum(maximum);
}

void MainWindow::SetFileProgress(int position) {
    m_controls.fileBar->SetPosition(position);
}

void MainWindow::AddFileProgress(int bytes) {
    m_controls.fileBar->AddToPosition(bytes);
}

void MainWindow::SetTotalProgressMax(int maximum) {
    m_controls.totalBar->SetMaximum(maximum);
}

void MainWindow::SetTotalProgress(int position) {
    m_controls.totalBar->SetPosition(position);
}

void MainWindow::SetStatusText(const std::string& text) {
    m_controls.status->SetText(text);
}

void MainWindow::SetStartVisible(bool visible) {
    m_controls.start->SetVisible(visible);
}

void MainWindow::SetCheckEnabled(bool enabled) {
    m_controls.check->SetEnabled(enabled);
}

void MainWindow::ShowSelfUpdateNotice() {
    m_controls.notice->SetVisible(true);
}

void MainWindow::NavigateNews(const std::string& url) {
    m_pendingNews = url;
    NavigateBrowser(url);
}

// --- Handlers -----------------------------------------------------------------------------

void MainWindow::FormShow() {
    m_browserEmulation.Start(m_executableName);
}

void MainWindow::FormActivate() {
    m_launcher->FormActivate();
}

void MainWindow::ImgBtn1Click() {
    if (m_launcher->ImgBtn1Click()) {
        CloseWindow();
    }
}

void MainWindow::ImgBtn2Click() {
    m_launcher->ImgBtn2Click();
}

void MainWindow::ImgBtn3Click() {
    CloseWindow();
}

void MainWindow::ImgBtn4Click() {
    CloseWindow();
}

void MainWindow::ImgBtn5Click() {
    ShowOptionsDialog();
}

void MainWindow::WebBrowser2NavigateComplete2() {
    m_controls.newsFrame->SetVisible(true);
}

// --- For the front end --------------------------------------------------------------------

const std::optional<std::string>& MainWindow::BrowserMade() {
    m_browserEmulation.Wait();  // the browser starts with the emulation value in place
    return m_pendingNews;
}

void MainWindow::CloseAsked(std::function<void()> closed) {
    if (m_closed) {
        return;
    }
    m_launcher->FormClose([this, closed = std::move(closed)] {
        m_closed = true;
        closed();
    });
}

}  // namespace vestrel
