// The main window on Windows: see UnitMain.h.
#include "UnitMain.h"

#include <utility>

#include "ErrorReport.h"
#include "FirstPaint.h"
#include "Frm2.h"
#include "Panel.h"
#include "WinText.h"

namespace vestrel {

namespace {

constexpr UINT kStartUpMessage = WM_APP + 10;          // after the first paint
constexpr UINT kCreateBrowserMessage = WM_APP + 11;    // after the start-up has begun
constexpr UINT kClosedMessage = WM_APP + 12;           // the close clean-up has run
constexpr UINT kAfterFirstFrameMessage = WM_APP + 13;  // the first paint is done
constexpr UINT_PTR kStartUpTimer = 1;

}  // namespace

TFMain::TFMain(LauncherEnvironment env)
    : TShapedForm(Widen(layout::kApplicationTitle).c_str(), layout::kBackgroundSize,
                  GetSysColor(COLOR_BTNFACE)),
      Controls(*this),
      m_status(*Controls.Label3),
      m_start(*Controls.ImgBtn1),
      m_check(*Controls.ImgBtn2),
      m_notice(*Controls.Label5) {
    Panel1 = MakePanel(Handle(), layout::kNewsRect, false);
    m_newsFrame = ChildWindowHandle(Panel1);
    // The holder is larger than the frame, so the browser's edges and scroll bars stay unseen.
    Panel2 = MakePanel(Panel1, layout::kNewsHolder, true);
    PlaceNewsFrame();
    SetControls({.fileBar = Controls.Gauge1.get(),
                 .totalBar = Controls.Gauge2.get(),
                 .status = &m_status,
                 .start = &m_start,
                 .check = &m_check,
                 .notice = &m_notice,
                 .newsFrame = &m_newsFrame});
    Controls.ImgBtn1->OnClick = [this] { Guarded([this] { ImgBtn1Click(); }, Handle()); };
    Controls.ImgBtn2->OnClick = [this] { Guarded([this] { ImgBtn2Click(); }, Handle()); };
    Controls.ImgBtn3->OnClick = [this] { Guarded([this] { ImgBtn3Click(); }, Handle()); };
    Controls.ImgBtn4->OnClick = [this] { Guarded([this] { ImgBtn4Click(); }, Handle()); };
    Controls.ImgBtn5->OnClick = [this] { Guarded([this] { ImgBtn5Click(); }, Handle()); };
    StartEngine(m_dispatcher, std::move(env));
    AfterFirstFrame([this] { Controls.LoadLaterPictures(); });
}

TFMain::~TFMain() {
    StopEngine();  // waits for a worker that still talks to the controls
    m_browser.reset();
}

void TFMain::Show() {
    CenterOnMonitor();
    m_shown = true;
    Guarded([this] { FormShow(); }, Handle());
    // The start-up gives the window its picture and outline once it has passed the archive
    // test; taking them now when it will, the first frame shows the art.
    Guarded(
        [this] {
            if (ArchiveSupport()) {
                ShapeWindow();
            }
        },
        Handle());
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    // A window that is never painted starts up after a while all the same.
    SetTimer(Handle(), kStartUpTimer, kStartUpWithoutPaintMs, nullptr);
}

void TFMain::Close() {
    PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

// --- LauncherView and LauncherWindow: what has no control of its own ----------------------

void TFMain::RefreshWindow() {
    ::InvalidateRect(Handle(), nullptr, FALSE);
}

void TFMain::SetTaskbarProgress(TaskbarState state, int permille) {
    if (!m_taskbar) {
        m_taskbar = std::make_unique<TaskbarProgress>(Handle());
    }
    m_taskbar->Show(state, permille);
}

void TFMain::ShowMessage(const std::string& text) {
    ShowMessageBox(Handle(), text);
}

void TFMain::ShapeWindow() {
    if (!IsShaped()) {  // usually done at the showing already
        ShapeFormFromPicture(Controls.background);
    }
}

// --- MainWindow ---------------------------------------------------------------------------

void TFMain::CloseWindow() {
    Close();
}

void TFMain::ShowOptionsDialog() {
    if (m_form1 == nullptr) {
        return;  // the dialog does not exist yet: nothing to show, nothing to disable
    }
    EnableWindow(Handle(), FALSE);
    m_form1->Show();
}

void TFMain::NavigateBrowser(const std::string& url) {
    if (m_browser != nullptr) {
        m_browser->Navigate(url);
    }
}

// --- Start-up, browser and close ----------------------------------------------------------

void TFMain::FirstPainted() {
    m_painted = true;
    ReportFirstPaint();
    // Only now the list download, the self-update check and the browser: the player sees the
    // window first. Posted messages come before input, so the later pictures are in place
    // before the mouse can reach a button.
    PostMessageW(Handle(), kAfterFirstFrameMessage, 0, 0);
    PostMessageW(Handle(), kStartUpMessage, 0, 0);
    PostMessageW(Handle(), kCreateBrowserMessage, 0, 0);
}

void TFMain::AfterFirstFrame(std::function<void()> work) {
    m_afterFirstFrame.push_back(std::move(work));
    if (m_firstFrameDone) {
        PostMessageW(Handle(), kAfterFirstFrameMessage, 0, 0);
    }
}

void TFMain::RunAfterFirstFrame() {
    m_firstFrameDone = true;
    for (const std::function<void()>& work : std::exchange(m_afterFirstFrame, {})) {
        Guarded(work, Handle());
    }
}

void TFMain::PlaceNewsFrame() {
    // Child windows are placed in the screen's pixels, at the window's scale.
    const RECT frame = DeviceRect(layout::kNewsRect);
    MoveWindow(Panel1, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    const RECT holder = DeviceRect(layout::kNewsHolder);
    MoveWindow(Panel2, holder.left, holder.top, holder.right - holder.left,
               holder.bottom - holder.top, TRUE);
    if (m_browser != nullptr) {
        m_browser->FitToHolder();
    }
}

void TFMain::DpiChanged() {
    PlaceNewsFrame();
}

void TFMain::StartUp() {
    RunAfterFirstFrame();  // when no paint came, before the start-up all the same
    KillTimer(Handle(), kStartUpTimer);
    if (m_shown && !Closed()) {
        Guarded([this] { FormActivate(); }, Handle());  // the engine starts up once
    }
}

void TFMain::CreateBrowser() {
    if (m_browser != nullptr || Closed()) {
        return;
    }
    const std::optional<std::string>& news = BrowserMade();
    m_browser = NewsBrowser::Create(
        Panel2, [this] { Guarded([this] { WebBrowser2NavigateComplete2(); }, Handle()); });
    if (m_browser != nullptr && news && !news->empty()) {
        m_browser->Navigate(*news);
    }
}

LRESULT TFMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kAfterFirstFrameMessage:
            RunAfterFirstFrame();
            return 0;
        case kStartUpMessage:
            StartUp();
            return 0;
        case WM_TIMER:
            if (wParam == kStartUpTimer) {
                StartUp();
            }
            return 0;
        case kCreateBrowserMessage:
            Guarded([this] { CreateBrowser(); }, Handle());
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && m_painted) {
                StartUp();
            }
            return DefaultHandling(message, wParam, lParam);
        case WM_CLOSE:
            // Every close (the buttons, the game's start, the window system) comes here.
            Guarded(
                [this] { CloseAsked([this] { PostMessageW(Handle(), kClosedMessage, 0, 0); }); },
                Handle());
            return 0;
        case kClosedMessage:
            ShowWindow(Handle(), SW_HIDE);
            PostQuitMessage(0);
            return 0;
        default:
            return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vestrel
