// A launcher engine wired to a recording view, a test dispatcher and a real HTTP server on
// 127.0.0.1 that serves an update directory built by the test: the common ground of the engine's
// scenario tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher.h"
#include "recording_view.h"
#include "temp_dir.h"
#include "test_dispatcher.h"
#include "test_http_server.h"
#include "update_dir.h"

namespace vestrel::test {

// The update script the launcher writes into the game folder, and what its swap says.
#ifdef _WIN32
inline constexpr const char* kUpdateScript = "Update.bat";
inline constexpr const char* kScriptSwap = "rename vestrel.New vestrel";
#else
inline constexpr const char* kUpdateScript = "Update.sh";
inline constexpr const char* kScriptSwap = "mv -f";
#endif

using namespace std::chrono_literals;

class FakeWindow final : public LauncherWindow {
public:
    void ShapeWindow() override { ++shaped; }
    void NavigateNews(const std::string& url) override { navigated.push_back(url); }

    int shaped = 0;
    std::vector<std::string> navigated;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { WriteSettings(server.BaseUrl()); }

    void WriteSettings(const std::string& updatesUrl) {
        WriteFile(
            game / "updater.ini",
            "[main]\r\nNewsUrl=http://127.0.0.1:1/news.html\r\nUpdatesUrl=" + updatesUrl + "\r\n");
    }

    Launcher& Make() {
        launcher = std::make_unique<Launcher>(
            view, ui, window,
            LauncherEnvironment{
                .programFolder = game.Path(),
                .executableName = "vestrel",
                .archiveSupport = [this] { return archiveSupport; },
                .runFile = [this](const std::filesystem::path& file) { started.push_back(file); },
                .transfers = transfers,
                .releases = releases,
                .log =
                    [this](const std::string& line) {
                        std::lock_guard lock(m_logMutex);
                        m_log.push_back(line);
                    },
                .keptLists = config / "lists",
            });
        return *launcher;
    }

    void WaitIdle() {
        ASSERT_TRUE(ui.PumpUntilFor([&] { return !launcher->Busy(); }, 30s)) << "run never ended";
    }

    // Publishes files, starts the launcher and waits for the start-up run to end.
    void StartUp(const std::vector<ListedFile>& files) {
        for (const auto& file : files) {
            published.Add(file);
        }
        published.WriteList();
        Make().FormActivate();
        WaitIdle();
    }

    // The lines the launcher logged so far.
    std::vector<std::string> Log() {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    // The lines of those that name a file the runs could not update.
    std::vector<std::string> FailureLog() {
        std::vector<std::string> failures;
        for (const std::string& line : Log()) {
            if (line.rfind("could not update ", 0) == 0) {
                failures.push_back(line);
            }
        }
        return failures;
    }

    std::string Game(const std::string& relative) { return ReadFile(game / relative); }
    bool InGame(const std::string& relative) { return std::filesystem::exists(game / relative); }

    TempDir game;
    TempDir updates;
    TestHttpServer server{updates.Path()};
    UpdateDirectory published{updates.Path()};
    TestDispatcher ui;
    RecordingView view;
    FakeWindow window;
    bool archiveSupport = true;
    TransferPolicy transfers;  // the limits of the launcher's downloads
    // The accepted releases of signed lists, kept apart from the user's own store.
    TempDir config;
    std::shared_ptr<ReleaseStore> releases =
        std::make_shared<FileReleaseStore>(config / "releases.ini");
    std::vector<std::filesystem::path> started;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<Launcher> launcher;  // last: goes first, before the server and the view
};

}  // namespace vestrel::test
