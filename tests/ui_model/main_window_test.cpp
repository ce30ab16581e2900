// The main window's behaviour both front ends take from ui_model, over controls that record
// what is done to them: which control each view operation changes, what the buttons do, the
// news address kept for a browser made later, and the close clean-up run once. The windows'
// own tests (tests/ui, tests/ui_win32) show the same on real widgets.
#include "main_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "test_dispatcher.h"

namespace vestrel {
namespace {

class RecordingBar final : public BarControl {
public:
    explicit RecordingBar(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void SetMaximum(int maximum) override { Note("max", maximum); }
    void SetPosition(int position) override { Note("position", position); }
    void AddToPosition(int delta) override { Note("add", delta); }

private:
    void Note(const char* what, int value) {
        m_log.push_back(m_name + " " + what + " " + std::to_string(value));
    }
    std::vector<std::string>& m_log;
    std::string m_name;
};

class RecordingControl final : public ControlHandle {
public:
    explicit RecordingControl(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void SetVisible(bool visible) override {
        m_log.push_back(m_name + (visible ? " shown" : " hidden"));
    }
    void SetEnabled(bool enabled) override {
        m_log.push_back(m_name + (enabled ? " enabled" : " disabled"));
    }
    void SetText(const std::string& text) override { m_log.push_back(m_name + " '" + text + "'"); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class RecordingWindow final : public MainWindow {
public:
    RecordingWindow(UiDispatcher& ui, const std::filesystem::path& folder) {
        SetControls({.fileBar = &m_fileBar,
                     .totalBar = &m_totalBar,
                     .status = &m_status,
                     .start = &m_start,
                     .check = &m_check,
                     .notice = &m_notice,
                     .newsFrame = &m_newsFrame});
        LauncherEnvironment env;
        env.programFolder = folder;
        env.executableName = "vestrel";
        env.archiveSupport = [] { return false; };
        StartEngine(ui, std::move(env));
    }
    ~RecordingWindow() override { StopEngine(); }

    void RefreshWindow() override { log.push_back("refresh"); }
    void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
    void ShapeWindow() override { log.push_back("shape"); }

    using MainWindow::ArchiveSupport;
    using MainWindow::BrowserMade;
    using MainWindow::CloseAsked;

    std::vector<std::string> log;

private:
    void CloseWindow() override { log.push_back("close"); }
    void ShowOptionsDialog() override { log.push_back("options"); }
    void NavigateBrowser(const std::string& url) override { log.push_back("browser " + url); }

    RecordingBar m_fileBar{log, "file bar"};
    RecordingBar m_totalBar{log, "total bar"};
    RecordingControl m_status{log, "status"};
    RecordingControl m_start{log, "start"};
    RecordingControl m_check{log, "check"};
    RecordingControl m_notice{log, "notice"};
    RecordingControl m_newsFrame{log, "news frame"};
};

class MainWindowTest : public testing::Test {
protected:
    test::TestDispatcher m_ui;
    test::TempDir m_game;
    RecordingWindow m_window{m_ui, m_game.Path()};
};

TEST_F(MainWindowTest, EachOperationChangesItsControl) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> act;
        std::string expected;
    };
    const Case cases[] = {
        {"file maximum", [](MainWindow& w) { w.SetFileProgressMax(7); }, "file bar max 7"},
        {"file position", [](MainWindow& w) { w.SetFileProgress(3); }, "file bar position 3"},
        {"file bytes", [](MainWindow& w) { w.AddFileProgress(2); }, "file bar add 2"},
        {"total maximum", [](MainWindow& w) { w.SetTotalProgressMax(9); }, "total bar max 9"},
        {"total position", [](MainWindow& w) { w.SetTotalProgress(4); }, "total bar position 4"},
        {"status", [](MainWindow& w) { w.SetStatusText("All done"); }, "status 'All done'"},
        {"start shown", [](MainWindow& w) { w.SetStartVisible(true); }, "start shown"},
        {"start hidden", [](MainWindow& w) { w.SetStartVisible(false); }, "start hidden"},
        {"check disabled", [](MainWindow& w) { w.SetCheckEnabled(false); }, "check disabled"},
        {"notice", [](MainWindow& w) { w.ShowSelfUpdateNotice(); }, "notice shown"},
        {"cancel", [](MainWindow& w) { w.ImgBtn3Click(); }, "close"},
        {"title bar X", [](MainWindow& w) { w.ImgBtn4Click(); }, "close"},
        {"settings", [](MainWindow& w) { w.ImgBtn5Click(); }, "options"},
        {"page arrived", [](MainWindow& w) { w.WebBrowser2NavigateComplete2(); },
         "news frame shown"},
    };
    for (const Case& c : cases) {
        m_window.log.clear();
        c.act(m_window);
        EXPECT_EQ(m_window.log, std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST_F(MainWindowTest, TheNewsAddressWaitsForTheBrowser) {
    EXPECT_FALSE(m_window.BrowserMade().has_value()) << "nothing asked for yet";
    m_window.NavigateNews("http://127.0.0.1:1/news");
    m_window.NavigateNews("http://127.0.0.1:1/later");
    EXPECT_EQ(m_window.log, (std::vector<std::string>{"browser http://127.0.0.1:1/news",
                                                      "browser http://127.0.0.1:1/later"}));
    EXPECT_EQ(m_window.BrowserMade().value_or("(none)"), "http://127.0.0.1:1/later");
}

#ifndef _WIN32
// Elsewhere than on Windows the value goes to the stand-in file in the user's data folder.
TEST_F(MainWindowTest, TheShowWritesTheEmulationValueBeforeTheBrowserIsMade) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", (m_game / "config").c_str(), 1);
    m_window.FormShow();
    m_window.BrowserMade();  // returns once the value is written
    const auto registry = m_game / "config" / "vestrel" / "registry.ini";
    const std::string text = std::filesystem::exists(registry) ? test::ReadFile(registry) : "";
    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_NE(text.find("vestrel=dword:00002af9"), std::string::npos) << text;
}
#endif

TEST_F(MainWindowTest, TheCloseCleanUpRunsOnce) {
    int closed = 0;
    EXPECT_FALSE(m_window.Closed());
    m_window.CloseAsked([&] { ++closed; });
    EXPECT_TRUE(m_window.Closed());
    m_window.CloseAsked([&] { ++closed; });
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(m_window.ArchiveSupport()) << "the environment's test is the window's";
}

}  // namespace
}  // namespace vestrel
