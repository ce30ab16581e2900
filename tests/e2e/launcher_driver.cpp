// A console stand-in for the launcher program, for the end-to-end tests: the real engine
// start-up (Launcher, archive extraction, the update script started by RunFile) behind a view
// that prints what the window would show, with an event loop of its own on the main thread.
//
// It writes "VERSION PID" to "running-version" in its program folder as soon as it runs, then
// runs the start-up, says "run ended" when the update run is over, and keeps performing
// hand-overs until SIGTERM or SIGINT (on Windows: Ctrl+C, Ctrl+Break or the console's close),
// or two minutes, so that it never outlives a test that died; then it closes as the window
// does. Built twice, with different VESTREL_DRIVER_VERSION texts. With VESTREL_DRIVER_LOG set,
// it appends its output to that file instead of standard output, so that a copy started by the
// update script (whose output goes nowhere) can still be followed.
//
// The transfer limits can be set for a test, so that a limit meant for minutes is reached in
// seconds: VESTREL_DRIVER_STALL_MS, VESTREL_DRIVER_LOW_SPEED ("BYTES/SECONDS": fail below BYTES
// a second for SECONDS), VESTREL_DRIVER_DEADLINE_MS (a download's deadline before its bytes
// count), VESTREL_DRIVER_ARCHIVE_CAP (bytes) and VESTREL_DRIVER_TRUST (a PEM
// file of certificates to trust in place of the system's, for a server made by the test).
#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "atomic_file.h"
#include "crc.h"
#include "errors.h"
#include "launcher.h"
#include "paths.h"
#include "test_dispatcher.h"

#ifndef VESTREL_DRIVER_VERSION
#error "VESTREL_DRIVER_VERSION must name this build's version text"
#endif

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_terminate{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        g_terminate = true;
        return TRUE;
    }
    return FALSE;
}

void HandleTermination() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
extern "C" void OnTerminate(int) {
    g_terminate = true;
}

void HandleTermination() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#endif

// The number in an environment variable; fallback when it is not set.
template <class Number>
Number FromEnvironment(const char* name, Number fallback, const char* after = nullptr) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    if (after != nullptr) {
        text = std::strchr(text, *after);
        if (text == nullptr) {
            return fallback;
        }
        ++text;
    }
    return static_cast<Number>(std::strtoull(text, nullptr, 10));
}

vestrel::TransferPolicy TransfersFromEnvironment() {
    vestrel::TransferPolicy policy;
    policy.stallLimit = std::chrono::milliseconds(
        FromEnvironment<long long>("VESTREL_DRIVER_STALL_MS", policy.stallLimit.count()));
    policy.lowSpeedBytes = FromEnvironment<long>("VESTREL_DRIVER_LOW_SPEED", policy.lowSpeedBytes);
    policy.lowSpeedTime = std::chrono::seconds(
        FromEnvironment<long long>("VESTREL_DRIVER_LOW_SPEED", policy.lowSpeedTime.count(), "/"));
    policy.archiveCap =
        FromEnvironment<std::uint64_t>("VESTREL_DRIVER_ARCHIVE_CAP", policy.archiveCap);
    policy.deadlineFloor = std::chrono::milliseconds(
        FromEnvironment<long long>("VESTREL_DRIVER_DEADLINE_MS", policy.deadlineFloor.count()));
    if (const char* trust = std::getenv("VESTREL_DRIVER_TRUST"); trust != nullptr) {
        policy.trustedCertificates = trust;
    }
    return policy;
}

// "VERSION PID" into file. The test polls the file meanwhile, and Windows (Wine too) refuses
// to replace a file at the moment another process has it open: a refusal is tried again.
void WriteRunningVersion(const std::filesystem::path& file) {
    const std::string text =
        std::string(VESTREL_DRIVER_VERSION) + " " + std::to_string(::getpid()) + "\n";
    for (int attempt = 1;; ++attempt) {
        try {
            vestrel::WriteFileAtomically(file, text, 0644);
            return;
        } catch (const vestrel::IoError&) {
            if (attempt == 100) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void Say(const std::string& line) {
    std::printf("[%s %d] %s\n", VESTREL_DRIVER_VERSION, static_cast<int>(::getpid()), line.c_str());
    std::fflush(stdout);
}

class ConsoleView final : public vestrel::LauncherView {
public:
    void SetFileProgressMax(int maximum) override {
        if (maximum < 0) {
            throw vestrel::Error("Value must be between 1 and 2147483647");
        }
        Say("file bar maximum " + std::to_string(maximum));
    }
    void SetFileProgress(int) override {}
    void AddFileProgress(int) override {}
    void SetTotalProgressMax(int maximum) override {
        Say("total bar maximum " + std::to_string(maximum));
    }
    void SetTotalProgress(int) override {}
    void SetStatusText(const std::string& text) override { Say("status: " + text); }
    void SetStartVisible(bool visible) override {
        Say(visible ? "start button shown" : "start button hidden");
    }
    void SetCheckEnabled(bool enabled) override {
        Say(enabled ? "check button enabled" : "check button disabled");
    }
    void ShowSelfUpdateNotice() override { Say("notice: self-update in progress"); }
    void RefreshWindow() override {}
    void ShowMessage(const std::string& text) override { Say("message: " + text); }
};

class ConsoleWindow final : public vestrel::LauncherWindow {
public:
    void ShapeWindow() override {}
    void NavigateNews(const std::string& url) override { Say("news: " + url); }
};

}  // namespace

int main() {
    if (const char* log = std::getenv("VESTREL_DRIVER_LOG"); log != nullptr && *log != '\0') {
        if (std::freopen(log, "a", stdout) == nullptr) {
            return 3;
        }
        ::dup2(::fileno(stdout), STDERR_FILENO);
    }
    HandleTermination();

    vestrel::BuildCRC32Table();
    const std::filesystem::path folder = vestrel::ProgramFolder();
    WriteRunningVersion(folder / "running-version");
    Say("running from " + folder.string());

    vestrel::test::TestDispatcher ui;
    ConsoleView view;
    ConsoleWindow window;
    vestrel::Launcher launcher(view, ui, window,
                               vestrel::LauncherEnvironment{
                                   .programFolder = folder,
                                   .executableName = vestrel::ExecutableName(),
                                   .archiveSupport = {},  // the linked library's answer
                                   .runFile = {},         // the real RunFile
                                   .transfers = TransfersFromEnvironment(),
                                   .log = [](const std::string& line) { Say("log: " + line); },
                               });
    try {
        launcher.FormActivate();
    } catch (const std::exception& e) {
        Say(std::string("error report: ") + e.what());
    }
    Say("start-up returned");
    // Hand-overs until told to end; "run ended" once the update run is over.
    bool runEnded = false;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!g_terminate.load() && std::chrono::steady_clock::now() < deadline) {
        ui.PumpUntilFor([] { return g_terminate.load(); }, 10ms);
        if (!runEnded && !launcher.Busy()) {
            runEnded = true;
            Say("run ended");
        }
    }

    bool closed = false;
    launcher.FormClose([&] { closed = true; });
    ui.PumpUntilFor([&] { return closed; }, 30s);
    Say(closed ? "closed" : "close did not finish");
    return closed ? 0 : 1;
}
