// The self-update with real processes: an old build of a console launcher, started from a game
// folder, finds a new build announced by the update list on a server on 127.0.0.1, unpacks it,
// and starts the update script, which ends the old process, swaps the executables and starts
// the new one. The test watches from outside, as a user would, and ends every process it
// caused, the new launcher too.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "child_processes.h"
#include "crc.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ProcExe;
using test::ReadFile;
using test::WriteFile;

// Longer than the 15 characters the kernel keeps as a process's name, so that the script must
// find the old launcher by its executable's path.
constexpr const char* kLauncherName = "vestrel-launcher-e2e";

class SelfUpdateEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        game = root / GetParam();
        fs::create_directories(game);
        log = root / "drivers.log";
    }

    void TearDown() override {
        // End whatever still runs from the test's folders, then reap every child.
        EXPECT_TRUE(children.KillAllFrom(root.Path(), 10s)) << "a process outlived the test";
    }

    // Starts program from another current folder than its own, output to the log.
    pid_t Start(const fs::path& program) {
        const pid_t pid =
            children.Start(program, root.Path(), {"VESTREL_DRIVER_LOG=" + log.string()});
        EXPECT_GT(pid, 0) << "cannot start " << program;
        return pid;
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        return children.WaitFor(done, limit);
    }

    // "VERSION PID" as the running launcher wrote it; empty while there is none.
    std::pair<std::string, pid_t> Running() {
        std::ifstream in(game / "running-version");
        std::string version;
        pid_t pid = 0;
        if (!(in >> version >> pid)) {
            return {};
        }
        return {version, pid};
    }

    std::string Log() {
        std::error_code error;
        return fs::exists(log, error) ? ReadFile(log) : std::string("(no log)");
    }

    test::TempDir root;
    test::TempDir updates;
    fs::path game;
    fs::path log;
    test::ChildProcesses children;
};

TEST_P(SelfUpdateEndToEnd, TheRunningLauncherIsReplacedByTheNewBuild) {
    const fs::path oldBuild = VESTREL_E2E_OLD_LAUNCHER;
    const fs::path newBuild = VESTREL_E2E_NEW_LAUNCHER;
    const fs::path launcher = game / kLauncherName;
    fs::copy_file(oldBuild, launcher);
    fs::permissions(launcher, fs::perms::owner_all);

    test::TestHttpServer server(updates.Path());
    WriteFile(game / "updater.ini",
              "[main]\r\nNewsUrl=http://127.0.0.1:1/\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n");
    test::UpdateDirectory published(updates.Path());
    published.SetSelf(kLauncherName, ReadFile(newBuild));
    published.WriteList();
    // The list is there for the old launcher only. So the one that finds no list afterwards
    // shows that the script deleted it, and the new launcher cannot bring it back.
    server.SetFaultSequence("/updates.lst",
                            {Fault::Body(ReadFile(updates / "updates.lst")), Fault::Status(404)});

    const pid_t old = Start(launcher);
    ASSERT_GT(old, 0);

    // The old process ends, killed by the script; the new one runs from the same path.
    ASSERT_TRUE(WaitFor([&] { return children.Ended(old); }, 120s))
        << "the old launcher never ended\n"
        << Log();
    EXPECT_TRUE(WIFSIGNALED(children.Status(old)) && WTERMSIG(children.Status(old)) == SIGKILL)
        << "status " << children.Status(old) << "\n"
        << Log();
    ASSERT_TRUE(WaitFor([&] { return Running().first == "new"; }, 60s))
        << "the new launcher never ran\n"
        << Log();
    const pid_t current = Running().second;
    EXPECT_EQ(ProcExe(current), fs::canonical(launcher).string()) << Log();
    EXPECT_FALSE(children.Ended(current)) << "the new launcher ended\n" << Log();

    EXPECT_EQ(FileCRC32(launcher), FileCRC32(newBuild));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(game / "Update.sh"); }, 30s))
        << "the script is left\n"
        << Log();
    // The new launcher has tried the list (all four attempts) and finds none.
    EXPECT_TRUE(WaitFor([&] { return server.Requests("/updates.lst") >= 5; }, 60s)) << Log();
    EXPECT_FALSE(fs::exists(game / "updates.lst"));
    EXPECT_FALSE(fs::exists(game / (std::string(kLauncherName) + ".New")));
    EXPECT_FALSE(fs::exists(game / (std::string(kLauncherName) + ".utmp")));
    // Its own entry matches now: it fetched nothing more.
    EXPECT_EQ(server.Requests(std::string("/") + kLauncherName + ".7z"), 1);

    // The new launcher closes on request like the window would.
    ASSERT_EQ(::kill(current, SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] { return ProcExe(current).empty(); }, 30s)) << Log();
    if (children.Ended(current)) {  // else the script, its parent then, reaped it
        EXPECT_TRUE(WIFEXITED(children.Status(current)) &&
                    WEXITSTATUS(children.Status(current)) == 0)
            << Log();
    }
}

// A folder with a blank and a quote: every path in the script and in the start is quoted.
INSTANTIATE_TEST_SUITE_P(GameFolders, SelfUpdateEndToEnd,
                         ::testing::Values("game", "my game's \"folder\""), [](const auto& info) {
                             return std::string(info.index == 0 ? "Plain" : "BlanksAndQuotes");
                         });

}  // namespace
}  // namespace vestrel
