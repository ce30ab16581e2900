// The self-update with real processes: an old build of a console launcher, started from a game
// folder, finds a new build announced by the update list on a server on 127.0.0.1, unpacks it,
// and starts the update script, which ends the old process, swaps the executables and starts
// the new one. The test watches from outside, as a user would, and ends every process it
// caused, the new launcher too.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crc.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"

extern char** environ;

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ReadFile;
using test::WriteFile;

// Longer than the 15 characters the kernel keeps as a process's name, so that the script must
// find the old launcher by its executable's path.
constexpr const char* kLauncherName = "vestrel-launcher-e2e";

std::string ProcExe(pid_t pid) {
    std::error_code error;
    const auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

std::string ProcCommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Processes whose executable lies below folder (also one deleted since it started), or whose
// command line names something there (the update script run by /bin/sh).
std::set<pid_t> ProcessesOf(const fs::path& folder) {
    std::set<pid_t> pids;
    const std::string prefix = fs::canonical(folder).string() + "/";
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        if (pid != ::getpid() && (ProcExe(pid).starts_with(prefix) ||
                                  ProcCommandLine(pid).find(prefix) != std::string::npos)) {
            pids.insert(pid);
        }
    }
    return pids;
}

class SelfUpdateEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        // Processes orphaned below this one (the script, the new launcher it starts) become
        // children of this process, so the test can reap and wait for them.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        game = root / GetParam();
        fs::create_directories(game);
        log = root / "drivers.log";
    }

    void TearDown() override {
        // End whatever still runs from the test's folders, then reap every child.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool clean = false;
        while (!clean && std::chrono::steady_clock::now() < deadline) {
            for (const pid_t pid : ProcessesOf(root.Path())) {
                ::kill(pid, SIGKILL);
            }
            Reap();
            clean = ProcessesOf(root.Path()).empty() && ::waitpid(-1, nullptr, WNOHANG) < 0;
            if (!clean) {
                std::this_thread::sleep_for(10ms);
            }
        }
        EXPECT_TRUE(clean) << "a process outlived the test";
    }

    // Starts program from another current folder than its own, output to the log.
    pid_t Start(const fs::path& program) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::vector<std::string> environment = {"VESTREL_DRIVER_LOG=" + log.string()};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(result, 0) << "cannot start " << path;
        return result == 0 ? pid : -1;
    }

    // Collects the exit status of every child that has ended.
    void Reap() {
        int status = 0;
        for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
            ended[pid] = status;
        }
    }

    // Polls until done() holds or limit passes, reaping children meanwhile.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Reap();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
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
    std::map<pid_t, int> ended;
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
    ASSERT_TRUE(WaitFor([&] { return ended.count(old) > 0; }, 120s))
        << "the old launcher never ended\n"
        << Log();
    EXPECT_TRUE(WIFSIGNALED(ended[old]) && WTERMSIG(ended[old]) == SIGKILL)
        << "status " << ended[old] << "\n"
        << Log();
    ASSERT_TRUE(WaitFor([&] { return Running().first == "new"; }, 60s))
        << "the new launcher never ran\n"
        << Log();
    const pid_t current = Running().second;
    EXPECT_EQ(ProcExe(current), fs::canonical(launcher).string()) << Log();
    EXPECT_EQ(ended.count(current), 0u) << "the new launcher ended\n" << Log();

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
    if (ended.count(current) > 0) {  // else the script, its parent then, reaped it
        EXPECT_TRUE(WIFEXITED(ended[current]) && WEXITSTATUS(ended[current]) == 0) << Log();
    }
}

// A folder with a blank and a quote: every path in the script and in the start is quoted.
INSTANTIATE_TEST_SUITE_P(GameFolders, SelfUpdateEndToEnd,
                         ::testing::Values("game", "my game's \"folder\""), [](const auto& info) {
                             return std::string(info.index == 0 ? "Plain" : "BlanksAndQuotes");
                         });

}  // namespace
}  // namespace vestrel
