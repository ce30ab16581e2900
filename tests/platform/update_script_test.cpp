// The update scripts run for real: the shell script that ends a running launcher and swaps in
// its new version, whatever its name. (tests/windows runs Update.bat.)
#include "update_script.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "run_command.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

#ifndef _WIN32
// Update.bat's text is run for real on Windows (tests/windows: the swap, the restart without a
// new executable, another game's launcher left running). Here the shell script runs for real.

// A game folder's running launcher: a copy of the system's sleep under the launcher's name,
// started from there, so that the process's executable is that file.
class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& file) : m_file(file) {
        std::filesystem::copy_file("/bin/sleep", file);
        const std::string program = file.string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RunningCopy() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    bool Started() const { return m_pid > 0; }
    // Whether the process runs the file (it has left fork for exec), waiting up to limit.
    bool RunsItsFile(std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        const std::filesystem::path exe = "/proc/" + std::to_string(m_pid) + "/exe";
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            if (std::filesystem::read_symlink(exe, error) ==
                std::filesystem::weakly_canonical(m_file)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Whether it was ended by a signal, waiting up to limit for its end; false while it runs.
    bool EndedBySignal(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_reaped = true;
                return WIFSIGNALED(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Running() {
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    std::filesystem::path m_file;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Waits (bounded) for a file that a started program writes.
bool AppearsWithin(const std::filesystem::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A launcher that records that it was started, as a script.
constexpr const char* kRecordingLauncher = "#!/bin/sh\nprintf started > started\n";

// The running launcher of this folder is ended; another game's launcher of the same name runs
// on. The new executable takes the old one's place and is started.
TEST(UpdateShellScript, EndsOnlyItsFoldersLauncherAndStartsTheNewOne) {
    namespace fs = std::filesystem;
    test::TempDir game;
    test::TempDir otherGame;
    RunningCopy running(game / "vestrel");
    RunningCopy other(otherGame / "vestrel");
    ASSERT_TRUE(running.Started() && other.Started());
    test::WriteFile(game / "vestrel.New", kRecordingLauncher);
    test::WriteFile(game / "updates.lst", "[files]\r\n");
    // Both run their own executables before the script looks for them.
    ASSERT_TRUE(running.RunsItsFile(std::chrono::seconds(20)));
    ASSERT_TRUE(other.RunsItsFile(std::chrono::seconds(20)));
    const fs::path script = WriteUpdateBatch(game.Path(), "vestrel");
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);

    const test::CommandResult result = test::RunCommand(game.Path(), {"/bin/sh", script.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(running.EndedBySignal(std::chrono::seconds(20)));
    EXPECT_TRUE(other.Running()) << "another game's launcher was ended too";
    ASSERT_TRUE(AppearsWithin(game / "started", std::chrono::seconds(20)));
    EXPECT_EQ(test::ReadFile(game / "vestrel"), kRecordingLauncher);
    EXPECT_FALSE(fs::exists(game / "vestrel.New"));
    EXPECT_FALSE(fs::exists(game / "updates.lst"));
    EXPECT_FALSE(fs::exists(script));
}

// Without a new executable the same launcher is started again, and the list stays.
TEST(UpdateShellScript, WithoutANewExecutableStartsTheSameLauncherAgain) {
    namespace fs = std::filesystem;
    test::TempDir game;
    test::WriteFile(game / "vestrel", kRecordingLauncher);
    fs::permissions(game / "vestrel", fs::perms::owner_all);
    test::WriteFile(game / "updates.lst", "[files]\r\n");
    const fs::path script = WriteUpdateBatch(game.Path(), "vestrel");

    const test::CommandResult result = test::RunCommand(game.Path(), {"/bin/sh", script.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(AppearsWithin(game / "started", std::chrono::seconds(20)));
    EXPECT_EQ(test::ReadFile(game / "vestrel"), kRecordingLauncher);
    EXPECT_EQ(test::ReadFile(game / "updates.lst"), "[files]\r\n");
    EXPECT_FALSE(fs::exists(script));
}
#endif

// Names a list's self entry can hold (the first ones pass the launcher's name rule) that a
// shell would take for more than a name if the script let it.
struct HostileName {
    const char* label;
    const char* name;
};

const HostileName kHostileNames[] = {
    {"CommandInQuotes", "x'$(touch${IFS}INJECTED)'"},
    {"LoneQuote", "it's"},
    {"Backticks", "`touch${IFS}INJECTED`"},
    {"Substitution", "$(touch${IFS}INJECTED)"},
    {"Variables", "${HOME}$PATH$0$$"},
    {"Globs", "[a-z]*~"},
    {"Option", "-rf"},
    {"Braces", "{a,b}(c)!#"},
    {"NonAscii", "\xc3\xa9t\xc3\xa9'\xe2\x80\x99"},
    {"Escapes", "a\\'b\\"},
    {"Operators", "x'&&touch${IFS}INJECTED||'"},
    {"Redirects", "x>INJECTED<y"},
};

// Each script, run by the real /bin/sh from another folder, swaps and starts exactly the named
// file and runs nothing the name spells. The new "launcher" is a script that records how it
// was started. The scripts run side by side: each one reads every process's executable.
TEST(UpdateShellScript, CarriesAnyNameWithoutTheShellInterpretingIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Update.sh and /bin/sh are Linux's; tests/windows runs the real Update.bat";
#endif
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    struct Run {
        std::string name;
        test::TempDir dir;
        test::TempDir elsewhere;  // the current folder the script is started from
        fs::path script;
        test::CommandResult result;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const HostileName& hostile : kHostileNames) {
        auto run = std::make_unique<Run>();
        run->name = hostile.name;
        const fs::path& dir = run->dir.Path();
        test::WriteFile(dir / (run->name + ".New"), "#!/bin/sh\nprintf '%s' \"$0\" > started\n");
        fs::permissions(dir / (run->name + ".New"), fs::perms::owner_all);
        test::WriteFile(dir / run->name, "old");
        test::WriteFile(dir / "updates.lst", "[files]\r\n");
        run->script = WriteUpdateBatch(dir, run->name);
        runs.push_back(std::move(run));
    }
    std::vector<std::thread> threads;
    for (auto& run : runs) {
        threads.emplace_back([&run = *run] {
            run.result = test::RunCommand(run.elsewhere.Path(), {"/bin/sh", run.script.string()});
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = *runs[i];
        SCOPED_TRACE(kHostileNames[i].label);
        const fs::path& dir = run.dir.Path();
        EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
        // The new launcher runs in the background.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(dir / "started") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(dir / "started")) << run.result.output;
        EXPECT_EQ(test::ReadFile(dir / "started"), "./" + run.name);
        EXPECT_EQ(test::ReadFile(dir / run.name).substr(0, 9), "#!/bin/sh");
        std::set<std::string> left;
        for (const auto& item : fs::directory_iterator(dir)) {
            left.insert(item.path().filename().string());
        }
        EXPECT_EQ(left, (std::set<std::string>{run.name, "started"})) << run.result.output;
        EXPECT_TRUE(fs::is_empty(run.elsewhere.Path())) << run.result.output;
    }
}

TEST(UpdateShellScript, RefusesAMissingFolder) {
    test::TempDir dir;
    EXPECT_THROW(WriteUpdateBatch(dir / "missing", "vestrel"), Error);
}

}  // namespace
}  // namespace vestrel
