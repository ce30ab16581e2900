// The Win32 windows' test program, run under Wine by windows_test.py.
//   windows_check.exe checks        in-process checks without a window on screen: the window
//                                   outline against every pixel, the dispatcher's contracts,
//                                   the taskbar calls, both windows' controls against the layout
//   windows_check.exe window LOG    the main window's controls on a shaped form, centred, the
//                                   start button shown; what happens goes to LOG, line by line
//   windows_check.exe dialog LOG    the options dialog over a plain owner window, which a
//                                   press shows it from, as the settings button does
// Exit status 0 when everything held.
#include <ole2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Art.h"
#include "ErrorReport.h"
#include "Frm2.h"
#include "MainControls.h"
#include "NewsBrowser.h"
#include "Panel.h"
#include "ShapedForm.h"
#include "Taskbar.h"
#include "Win32Dispatcher.h"

namespace vestrel {
namespace {

int g_failures = 0;

void Expect(bool condition, const std::string& what) {
    if (!condition) {
        ++g_failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// --- The outline --------------------------------------------------------------------------

// Every pixel is inside the region exactly when it lacks the key colour.
void ExpectRegionMatches(const Picture& picture, const std::string& name) {
    UniqueRegion region = RegionFromPicture(picture);
    Expect(region != nullptr, name + ": a region is made");
    if (!region) {
        return;
    }
    const std::uint32_t key = picture.Pixel(0, 0);
    int wrong = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if ((PtInRegion(region.get(), x, y) != FALSE) != (picture.Pixel(x, y) != key)) {
                ++wrong;
            }
        }
    }
    Expect(wrong == 0, name + ": " + std::to_string(wrong) + " pixels on the wrong side");
    RECT box{};
    GetRgnBox(region.get(), &box);
    Expect(box.left >= 0 && box.top >= 0 && box.right <= picture.Width() &&
               box.bottom <= picture.Height(),
           name + ": the region stays within the picture");
}

void CheckOutlines() {
    constexpr std::uint32_t k = 0x00ff00;  // key
    constexpr std::uint32_t o = 0x123456;  // drawing
    constexpr std::uint32_t n = 0x00ff01;  // one step from the key: stays
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<std::uint32_t> pixels;
    };
    const Case cases[] = {
        {"only the top-left pixel has the key", 3, 2, {k, o, o, o, o, o}},
        {"key inside the drawing makes a hole", 3, 3, {k, o, o, o, k, o, o, o, o}},
        {"near-key colours stay", 3, 1, {k, n, k}},
        {"equal rows merge, different rows split",
         4,
         4,
         {k, o, o, k, k, o, o, k, o, o, o, o, k, o, k, o}},
        {"all key: an empty window", 2, 2, {k, k, k, k}},
    };
    for (const Case& c : cases) {
        ExpectRegionMatches(Picture::FromPixels(c.width, c.height, c.pixels), c.name);
    }
    ExpectRegionMatches(*art::LoadPicture(art::kBackground), "main background");
    ExpectRegionMatches(*art::LoadPicture(art::kOptionsBackground), "dialog background");
}

// --- The dispatcher -----------------------------------------------------------------------

void CheckDispatcher() {
    Win32Dispatcher ui;
    Expect(ui.OnUiThread(), "the making thread is the UI thread");

    // Called on the UI thread, Post and Invoke run at once.
    int ran = 0;
    ui.Post([&] { ++ran; });
    ui.Invoke([&] { ++ran; });
    Expect(ran == 2, "calls on the UI thread run at once");

    // A worker's posted and invoked calls run on the UI thread in the order issued, and an
    // exception thrown by an invoked call comes back to the worker.
    std::vector<int> order;
    std::atomic<bool> workerDone{false};
    std::string rethrown;
    bool allOnUi = true;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            auto call = [&, i] {
                allOnUi = allOnUi && ui.OnUiThread();
                order.push_back(i);
            };
            if (i % 7 == 0) {
                ui.Invoke(call);
            } else {
                ui.Post(call);
            }
        }
        try {
            ui.Invoke([] { throw std::runtime_error("refused"); });
        } catch (const std::exception& e) {
            rethrown = e.what();
        }
        ui.Post([] { throw std::runtime_error("nobody waits for this"); });
        ui.Post([&] { workerDone = true; });
    });
    ui.PumpUntil([&] { return workerDone.load(); });
    worker.join();
    bool inOrder = order.size() == 2000;
    for (std::size_t i = 0; inOrder && i < order.size(); ++i) {
        inOrder = order[i] == static_cast<int>(i);
    }
    Expect(inOrder, "2000 calls arrive in the order issued");
    Expect(allOnUi, "every call runs on the UI thread");
    Expect(rethrown == "refused", "an invoked call's exception reaches the worker");

    // PumpPending handles what is pending now, including calls queued from another thread.
    std::atomic<bool> queued{false};
    bool handled = false;
    std::thread poster([&] {
        ui.Post([&] { handled = true; });
        queued = true;
    });
    poster.join();
    ui.PumpPending();
    Expect(queued && handled, "PumpPending runs a queued call");

    // A quit seen by a pump stays for the message loop.
    PostQuitMessage(7);
    ui.PumpPending();
    MSG message{};
    const bool quitKept = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    Expect(quitKept && message.wParam == 7, "a quit taken by a pump is posted again");
}

// --- The window ---------------------------------------------------------------------------

// A check's window: it writes what happens to it to the check's log, a line each, and ends the
// message loop when it is closed.
class LoggingForm : public TShapedForm {
public:
    LoggingForm(const wchar_t* caption, layout::Size size, COLORREF colour, std::FILE* log)
        : TShapedForm(caption, size, colour), m_log(log) {}

    void Log(const std::string& line) {
        std::fprintf(m_log, "%s\n", line.c_str());
        std::fflush(m_log);
    }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            Log("closed");
            PostQuitMessage(0);
            return 0;
        }
        return DefaultHandling(message, wParam, lParam);
    }

private:
    std::FILE* m_log;
};

class CheckForm final : public LoggingForm {
public:
    explicit CheckForm(std::FILE* log)
        : LoggingForm(L"VestrelCheck", layout::kBackgroundSize, GetSysColor(COLOR_BTNFACE), log),
          m_controls(*this) {
        const std::pair<TImgBtn*, const char*> buttons[] = {{m_controls.ImgBtn1.get(), "ImgBtn1"},
                                                            {m_controls.ImgBtn2.get(), "ImgBtn2"},
                                                            {m_controls.ImgBtn3.get(), "ImgBtn3"},
                                                            {m_controls.ImgBtn4.get(), "ImgBtn4"},
                                                            {m_controls.ImgBtn5.get(), "ImgBtn5"}};
        for (const auto& [button, name] : buttons) {
            const std::string text = name;
            button->OnClick = [this, text] { Log("click " + text); };
            button->OnMouseEnter = [this, text](TWMMouse) { Log("enter " + text); };
            button->OnMouseLeave = [this, text](TWMMouse) { Log("leave " + text); };
            button->OnMouseDown = [this, text](TWMMouse) { Log("down " + text); };
            button->OnMouseUp = [this, text](TWMMouse) { Log("up " + text); };
        }
        // Every picture at once: the check looks at the hover pictures too.
        m_controls.LoadLaterPictures();
        m_controls.ImgBtn1->SetVisible(true);
        m_controls.Gauge1->SetPosition(50);
        m_controls.Gauge2->SetPosition(25);
        ShapeFormFromPicture(m_controls.background);
        CenterOnMonitor();
        m_panel1 = MakePanel(Handle(), layout::kNewsRect, false);
        m_panel2 = MakePanel(m_panel1, layout::kNewsHolder, true);
    }

    void FormMouseUp(int x, int y) override {
        TShapedForm::FormMouseUp(x, y);
        RECT window{};
        GetWindowRect(Handle(), &window);
        Log("released " + std::to_string(window.left) + " " + std::to_string(window.top));
    }

protected:
    void FirstPainted() override {
        RECT window{};
        GetWindowRect(Handle(), &window);
        Log("painted " + std::to_string(window.left) + " " + std::to_string(window.top));
        PostMessageW(Handle(), kCreateBrowser, 0, 0);
    }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kCreateBrowser) {
            // As the launcher does after its first paint; the address never answers.
            m_browser = NewsBrowser::Create(m_panel2, [this] {
                ShowWindow(m_panel1, SW_SHOW);
                Log("navigated");
            });
            Log(m_browser ? "browser made" : "no browser");
            if (m_browser) {
                m_browser->Navigate("http://127.0.0.1:9/news.html");
            }
            return 0;
        }
        return LoggingForm::HandleMessage(message, wParam, lParam);
    }

private:
    static constexpr UINT kCreateBrowser = WM_APP + 20;

    MainControls m_controls;
    HWND m_panel1 = nullptr;
    HWND m_panel2 = nullptr;
    std::unique_ptr<NewsBrowser> m_browser;
};

// The main window's part in the dialog's life: a press disables it and shows the dialog.
class OwnerForm final : public LoggingForm {
public:
    explicit OwnerForm(std::FILE* log)
        : LoggingForm(L"VestrelOwner", layout::kBackgroundSize, RGB(40, 40, 40), log) {
        CenterOnMonitor();
    }

    void SetDialog(TForm1* dialog) { m_dialog = dialog; }

    void ShowDialog() {
        EnableWindow(Handle(), FALSE);
        m_dialog->Show();
        RECT window{};
        GetWindowRect(m_dialog->Handle(), &window);
        const GameOptions o = m_dialog->Options();
        Log("dialog shown " + std::to_string(window.left) + " " + std::to_string(window.top) +
            " options " + std::to_string(o.resolution) + " " + std::to_string(o.colour) + " " +
            std::to_string(o.refresh) + " " + std::to_string(o.lowDetails) + " " +
            std::to_string(o.fullScreen) + " " + std::to_string(o.loot));
        // The dialog belongs to this window: no taskbar button of its own.
        const bool owned = GetWindow(m_dialog->Handle(), GW_OWNER) == Handle();
        const bool ownButton =
            (GetWindowLongPtrW(m_dialog->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0;
        Log(std::string("dialog ") + (owned ? "owned" : "unowned") +
            (ownButton ? " with" : " without") + " a taskbar button");
    }

    void FormMouseDown(int, int) override { ShowDialog(); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ENABLE) {
            Log(wParam ? "owner enabled" : "owner disabled");
        }
        return LoggingForm::HandleMessage(message, wParam, lParam);
    }

private:
    TForm1* m_dialog = nullptr;
};

// A stand-in taskbar: records the progress calls TaskbarProgress makes, as text.
class RecordingTaskbar final : public ITaskbarList3 {
public:
    std::vector<std::string> calls;
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done,
                                               ULONGLONG total) override {
        calls.push_back(Window(window) + "value " + std::to_string(done) + "/" +
                        std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flag) override {
        calls.push_back(Window(window) + "state " + std::to_string(static_cast<int>(flag)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

    HWND expected = nullptr;

private:
    std::string Window(HWND window) const { return window == expected ? "" : "other window: "; }
};

// The run's progress on the taskbar button: a normal bar that follows the run, the error
// state full, then nothing; a state given twice is told once. The system's own taskbar (Wine's
// may have none) takes the same calls without harm.
void CheckTaskbar() {
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
    RecordingTaskbar taskbar;
    taskbar.expected = window;
    {
        TaskbarProgress progress(window, &taskbar);
        taskbar.AddRef();  // the progress takes one reference over
        progress.Show(TaskbarState::kNormal, 0);
        progress.Show(TaskbarState::kNormal, 250);
        progress.Show(TaskbarState::kNormal, 250);
        progress.Show(TaskbarState::kError, 1000);
        progress.Show(TaskbarState::kNone, 0);
        progress.Show(TaskbarState::kNormal, 1500);  // held to the whole
    }
    const std::vector<std::string> expected = {"state 2", "value 0/1000",    "value 250/1000",
                                               "state 4", "value 1000/1000", "state 0",
                                               "state 2", "value 1000/1000"};
    Expect(taskbar.calls == expected, "the taskbar calls of a run");
    Expect(taskbar.references == 1, "the taskbar is released with its progress");

    const HWND plain = CreateWindowExW(0, L"STATIC", L"taskbar", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                       100, nullptr, nullptr, nullptr, nullptr);
    {
        TaskbarProgress system(plain);
        system.Show(TaskbarState::kNormal, 500);
        system.Show(TaskbarState::kError, 1000);
        system.Show(TaskbarState::kNone, 0);
    }
    DestroyWindow(plain);
}

// --- The layout ---------------------------------------------------------------------------

bool SameRect(const layout::Rect& a, const layout::Rect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// A child window's place in its parent's client area (at 100 %, the layout's units).
layout::Rect ChildRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Every control of both windows stands where the shared layout says, as tests/ui checks the Qt
// windows, so that the two front ends and the art cannot drift apart.
void CheckLayout() {
    TShapedForm form(L"layout", layout::kBackgroundSize, RGB(0, 0, 0));
    MainControls controls(form);
    struct Placed {
        const char* name;
        const TGraphicControl* control;
        layout::Rect rect;
    };
    const Placed placed[] = {
        {"ImgBtn1", controls.ImgBtn1.get(), layout::kImgBtn1Rect},
        {"ImgBtn2", controls.ImgBtn2.get(), layout::kImgBtn2Rect},
        {"ImgBtn3", controls.ImgBtn3.get(), layout::kImgBtn3Rect},
        {"ImgBtn4", controls.ImgBtn4.get(), layout::kImgBtn4Rect},
        {"ImgBtn5", controls.ImgBtn5.get(), layout::kImgBtn5Rect},
        {"Gauge1", controls.Gauge1.get(), layout::kGauge1Rect},
        {"Gauge2", controls.Gauge2.get(), layout::kGauge2Rect},
        {"Label3", controls.Label3.get(), layout::kStatusRect},
        {"Label5", controls.Label5.get(), layout::kNoticeRect},
    };
    for (const Placed& p : placed) {
        Expect(SameRect(p.control->Rect(), p.rect), std::string(p.name) + " stands as laid out");
    }
    // The captions are sized to their text from their top-left corner.
    Expect(controls.Label1->Rect().left == layout::kLabel1Left &&
               controls.Label1->Rect().top == layout::kLabel1Top,
           "Label1 starts as laid out");
    Expect(controls.Label2->Rect().left == layout::kLabel2Left &&
               controls.Label2->Rect().top == layout::kLabel2Top,
           "Label2 starts as laid out");

    TForm1 dialog(nullptr);
    const layout::Rect& panel = layout::kOptionsPanelRect;
    struct Child {
        const char* name;
        HWND window;
        layout::Rect rect;
        bool dropDown;  // a list: its height is the system's, its open part below
    };
    const auto inPanel = [&](layout::Rect r) {
        return layout::Rect{panel.left + r.left, panel.top + r.top, r.width, r.height};
    };
    const Child children[] = {
        {"ComboBox1", dialog.ComboBox1, layout::kOptionsComboBox1Rect, true},
        {"ComboBox2", dialog.ComboBox2, layout::kOptionsComboBox2Rect, true},
        {"ComboBox3", dialog.ComboBox3, layout::kOptionsComboBox3Rect, true},
        {"ComboBox4", dialog.ComboBox4, layout::kOptionsComboBox4Rect, true},
        {"CheckBox1", dialog.CheckBox1, inPanel(layout::kOptionsCheckBox1Rect), false},
        {"CheckBox2", dialog.CheckBox2, inPanel(layout::kOptionsCheckBox2Rect), false},
    };
    for (const Child& c : children) {
        layout::Rect shown = ChildRect(c.window);
        if (c.dropDown) {
            shown.height = c.rect.height;
        }
        Expect(SameRect(shown, c.rect),
               std::string(c.name) + " stands as laid out: " + std::to_string(shown.left) + "," +
                   std::to_string(shown.top) + " " + std::to_string(shown.width));
    }
}

int RunDialog(const wchar_t* logPath) {
    std::FILE* log = _wfopen(logPath, L"w");
    if (log == nullptr) {
        return 2;
    }
    OwnerForm owner(log);
    ShowWindow(owner.Handle(), SW_SHOW);
    TForm1 dialog(owner.Handle());
    owner.SetDialog(&dialog);
    owner.ShowDialog();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsWindowVisible(dialog.Handle()) && IsDialogMessageW(dialog.Handle(), &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::fclose(log);
    return 0;
}

int RunWindow(const wchar_t* logPath) {
    std::FILE* log = _wfopen(logPath, L"w");
    if (log == nullptr) {
        return 2;
    }
    CheckForm form(log);
    ShowWindow(form.Handle(), SW_SHOW);
    UpdateWindow(form.Handle());
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::fclose(log);
    return 0;
}

}  // namespace
}  // namespace vestrel

int wmain(int argc, wchar_t** argv) {
    OleInitialize(nullptr);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    int status = 2;
    if (mode == L"checks") {
        vestrel::CheckOutlines();
        vestrel::CheckDispatcher();
        vestrel::CheckTaskbar();
        vestrel::CheckLayout();
        std::printf("%s\n", vestrel::g_failures == 0 ? "all checks held" : "checks failed");
        status = vestrel::g_failures == 0 ? 0 : 1;
    } else if (mode == L"window" && argc > 2) {
        status = vestrel::RunWindow(argv[2]);
    } else if (mode == L"dialog" && argc > 2) {
        status = vestrel::RunDialog(argv[2]);
    } else {
        std::fprintf(stderr, "usage: windows_check checks | window LOG | dialog LOG\n");
    }
    OleUninitialize();
    return status;
}
