// The update scripts: Update.bat's exact bytes, and the shell script that really swaps a
// running program for its new version.
#include "update_script.h"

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

// Ends only the launcher that wrote it, by its process id, and deletes the old executable only
// once no process runs it any more (tests/windows runs it for real).
TEST(UpdateBatch, EndsItsOwnLauncherAndWaitsForItsExecutableBeforeTheSwap) {
    EXPECT_EQ(UpdateBatchText("C:\\Game", "launcher.exe", 4242, true),
              "@echo off\r\n"
              "taskkill /PID 4242 /F\r\n"
              "del \"C:\\Game\\updates.lst\"\r\n"
              "set vestrel_tries=0\r\n"
              ":vestrel_wait\r\n"
              "del \"C:\\Game\\launcher.exe\" > nul 2>&1\r\n"
              "if not exist \"C:\\Game\\launcher.exe\" goto vestrel_swap\r\n"
              "set /a vestrel_tries+=1\r\n"
              "if %vestrel_tries% geq 30 goto vestrel_swap\r\n"
              "ping 127.0.0.1 -n 2 > nul\r\n"
              "goto vestrel_wait\r\n"
              ":vestrel_swap\r\n"
              "rename launcher.exe.New launcher.exe\r\n"
              "start launcher.exe\r\n"
              "del \"Update.bat\"\r\n");
}

TEST(UpdateBatch, LeavesOutTheSwapWithoutANewExecutable) {
    EXPECT_EQ(UpdateBatchText("C:\\Game", "launcher.exe", 17, false),
              "@echo off\r\n"
              "taskkill /PID 17 /F\r\n"
              "ping 127.0.0.1 -n 2 > nul\r\n"
              "start launcher.exe\r\n"
              "del \"Update.bat\"\r\n");
}

TEST(UpdateShellScript, IsWrittenExecutableAndSwapsOnlyWithANewExecutable) {
#ifdef _WIN32
    GTEST_SKIP() << "Update.sh and /bin/sh are Linux's; tests/windows runs the real Update.bat";
#endif
    test::TempDir dir;
    auto script = WriteUpdateBatch(dir.Path(), "vestrel");
    EXPECT_EQ(script, dir / "Update.sh");
    EXPECT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_EQ(test::ReadFile(script).find("mv -f"), std::string::npos);

    test::WriteFile(dir / "vestrel.New", "new");
    script = WriteUpdateBatch(dir.Path(), "vestrel");
    EXPECT_NE(test::ReadFile(script).find("mv -f \"./$name.New\" \"./$name\""), std::string::npos);
}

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
