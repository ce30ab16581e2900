// The self-update with real processes on Windows: an old build of the console launcher, started
// from a game folder, finds a new build announced by the update list on a server on 127.0.0.1,
// unpacks it and starts Update.bat through the command interpreter, which ends the old process
// (taskkill), swaps the executables and starts the new one. The test watches from outside, as a
// user would, and ends the new launcher at the close.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crc.h"
#include "file_io.h"
#include "paths.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"
#include "utf16.h"
#include "windows_support.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kLauncherName = "vestrel-launcher-e2e.exe";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Starts program in folder with VESTREL_DRIVER_LOG=log added to this process's environment;
// the process handle, invalid when it cannot start.
WinHandle Start(const fs::path& program, const fs::path& folder, const fs::path& log) {
    ::_putenv_s("VESTREL_DRIVER_LOG", Utf8FromPath(log).c_str());
    ::_putenv_s("no_proxy", "127.0.0.1,localhost");
    std::wstring line = L"\"" + program.wstring() + L"\"";
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(), &startup,
                          &started)) {
        return WinHandle();
    }
    ::CloseHandle(started.hThread);
    return WinHandle(started.hProcess);
}

// Wine's ntdll names its version; Windows' has no such export.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool Ended(HANDLE process) {
    return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

class SelfUpdateOnWindows : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        game = root / GetParam();
        fs::create_directories(game);
        log = root / "drivers.log";
    }

    void TearDown() override {
        // The new launcher runs on after the test unless ended here.
        const DWORD pid = Running().second;
        if (pid != 0) {
            WinHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (process.Valid()) {
                ::TerminateProcess(process.Get(), 0);
                ::WaitForSingleObject(process.Get(), 10'000);
            }
        }
    }

    // "VERSION PID" as the running launcher wrote it; empty while there is none. Read with the
    // engine's reader, which lets the file be replaced meanwhile: a stream held open here made
    // the new launcher's own replacement of the file fail as access denied.
    std::pair<std::string, DWORD> Running() const {
        std::string text;
        {
            const FileDescriptor file = OpenForReading(game / "running-version");
            char buffer[256];
            const long long got = file.Valid() ? ReadAt(file.Get(), buffer, sizeof buffer, 0) : -1;
            if (got > 0) {
                text.assign(buffer, static_cast<std::size_t>(got));
            }
        }
        std::istringstream in(text);
        std::string version;
        DWORD pid = 0;
        if (!(in >> version >> pid)) {
            return {};
        }
        return {version, pid};
    }

    std::string Log() const {
        std::error_code error;
        return fs::exists(log, error) ? ReadFile(log) : std::string("(no log)");
    }

    test::TempDir root;
    test::TempDir updates;
    fs::path game;
    fs::path log;
};

TEST_P(SelfUpdateOnWindows, TheRunningLauncherIsReplacedByTheNewBuild) {
    const fs::path oldBuild = ProgramFolder() / "e2e_launcher_old.exe";
    const fs::path newBuild = ProgramFolder() / "e2e_launcher_new.exe";
    const fs::path launcher = game / kLauncherName;
    fs::copy_file(oldBuild, launcher);

    test::TestHttpServer server(updates.Path());
    WriteFile(game / "updater.ini",
              "[main]\r\nNewsUrl=http://127.0.0.1:1/\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n");
    // The new build as "<name>.New" in "<name>.7z", packed by the build (Linux' 7zz).
    const fs::path archive = updates / (std::string(kLauncherName) + ".7z");
    fs::copy_file(ProgramFolder() / "self_update_new.7z", archive);
    test::UpdateDirectory published(updates.Path());
    published.SetSelfEntry(std::string(kLauncherName) + "|" + test::CrcTextOf(ReadFile(newBuild)) +
                           "|" + std::to_string(fs::file_size(archive)));
    published.WriteList();
    // The list is there for the old launcher only: the one that finds none afterwards shows
    // that the batch deleted it, and the new launcher cannot bring it back.
    server.SetFaultSequence("/updates.lst",
                            {Fault::Body(ReadFile(updates / "updates.lst")), Fault::Status(404)});

    // Started from another folder: the launcher finds its game folder by its own path.
    const WinHandle old = Start(launcher, root.Path(), log);
    ASSERT_TRUE(old.Valid()) << "cannot start " << launcher;

    // The old process ends, killed by the batch; the new one runs from the same path.
    ASSERT_TRUE(WaitFor([&] { return Ended(old.Get()); }, 120s)) << "the old launcher never ended\n"
                                                                 << Log();
    DWORD status = 0;
    ::GetExitCodeProcess(old.Get(), &status);
    // Wine's taskkill /F ends a process with status 0, Windows' with 1.
    EXPECT_EQ(status, UnderWine() ? 0u : 1u) << "ended by taskkill /F\n" << Log();
    ASSERT_TRUE(WaitFor([&] { return Running().first == "new"; }, 60s))
        << "the new launcher never ran\n"
        << Log();
    const DWORD current = Running().second;
    WinHandle running(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, current));
    ASSERT_TRUE(running.Valid()) << "the new launcher ended\n" << Log();
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    ASSERT_TRUE(::QueryFullProcessImageNameW(running.Get(), 0, image, &length));
    EXPECT_TRUE(fs::equivalent(fs::path(std::wstring(image, length)), launcher)) << Log();

    EXPECT_EQ(FileCRC32(launcher), FileCRC32(newBuild));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(game / "Update.bat"); }, 30s))
        << "the batch is left\n"
        << Log();
    // The new launcher has tried the list (all four attempts) and finds none.
    EXPECT_TRUE(WaitFor([&] { return server.Requests("/updates.lst") >= 5; }, 60s)) << Log();
    EXPECT_FALSE(fs::exists(game / "updates.lst"));
    EXPECT_FALSE(fs::exists(game / (std::string(kLauncherName) + ".New")));
    EXPECT_FALSE(fs::exists(game / (std::string(kLauncherName) + ".utmp")));
    // Its own entry matches now: it fetched nothing more.
    EXPECT_EQ(server.Requests(std::string("/") + kLauncherName + ".7z"), 1);
    EXPECT_FALSE(Ended(running.Get())) << "the new launcher ended\n" << Log();
}

// A folder with a blank and a percent sign: every path in the batch and in the start holds.
INSTANTIATE_TEST_SUITE_P(GameFolders, SelfUpdateOnWindows,
                         ::testing::Values("game", "my game 100%"), [](const auto& info) {
                             return std::string(info.index == 0 ? "Plain" : "BlanksAndPercent");
                         });

}  // namespace
}  // namespace vestrel
