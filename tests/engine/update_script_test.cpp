// The update scripts: Update.bat's exact bytes, and the shell script that really swaps a
// running program for its new version.
#include "update_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "errors.h"
#include "run_command.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

TEST(UpdateBatch, IsTheEightCrlfLinesWhenTheNewExecutableExists) {
    EXPECT_EQ(UpdateBatchText("C:\\Game", "launcher.exe", true),
              "@echo off\r\n"
              "taskkill /IM launcher.exe /F\r\n"
              "ping 127.0.0.1 -n 1 > nul\r\n"
              "del \"C:\\Game\\updates.lst\"\r\n"
              "del \"C:\\Game\\launcher.exe\"\r\n"
              "rename launcher.exe.New launcher.exe\r\n"
              "start launcher.exe\r\n"
              "del \"Update.bat\"\r\n");
}

TEST(UpdateBatch, LeavesOutTheSwapWithoutANewExecutable) {
    EXPECT_EQ(UpdateBatchText("C:\\Game", "launcher.exe", false),
              "@echo off\r\n"
              "taskkill /IM launcher.exe /F\r\n"
              "ping 127.0.0.1 -n 1 > nul\r\n"
              "start launcher.exe\r\n"
              "del \"Update.bat\"\r\n");
}

TEST(UpdateShellScript, IsWrittenExecutableAndSwapsOnlyWithANewExecutable) {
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

// Names a list's self entry can hold (they pass the launcher's name rule) that a shell would
// take for more than a name if the script let it.
struct HostileName {
    const char* label;
    const char* name;
};

class UpdateShellScriptNames : public ::testing::TestWithParam<HostileName> {};

// The script, run by the real /bin/sh from another folder, swaps and starts exactly the named
// file and runs nothing the name spells. The new "launcher" is a script that records how it
// was started.
TEST_P(UpdateShellScriptNames, CarriesTheNameWithoutTheShellInterpretingIt) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    const std::string name = GetParam().name;
    test::TempDir dir;
    test::TempDir elsewhere;  // the current folder the script is started from
    test::WriteFile(dir / (name + ".New"), "#!/bin/sh\nprintf '%s' \"$0\" > started\n");
    fs::permissions(dir / (name + ".New"), fs::perms::owner_all);
    test::WriteFile(dir / name, "old");
    test::WriteFile(dir / "updates.lst", "[files]\r\n");

    const fs::path script = WriteUpdateBatch(dir.Path(), name);
    const test::CommandResult result = test::RunCommand(elsewhere.Path(), {"/bin/sh", script});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The new launcher runs in the background; the script deletes itself last.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!fs::exists(dir / "started") || fs::exists(script)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }

    ASSERT_TRUE(fs::exists(dir / "started")) << result.output;
    EXPECT_EQ(test::ReadFile(dir / "started"), "./" + name);
    EXPECT_EQ(test::ReadFile(dir / name).substr(0, 9), "#!/bin/sh");
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.Path())) {
        left.insert(item.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{name, "started"})) << result.output;
    EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, UpdateShellScriptNames,
    ::testing::Values(HostileName{"CommandInQuotes", "x'$(touch${IFS}INJECTED)'"},
                      HostileName{"LoneQuote", "it's"},
                      HostileName{"Backticks", "`touch${IFS}INJECTED`"},
                      HostileName{"Substitution", "$(touch${IFS}INJECTED)"},
                      HostileName{"Variables", "${HOME}$PATH$0$$"},
                      HostileName{"Escapes", "a\\'b\\"}, HostileName{"Globs", "[a-z]*~"},
                      HostileName{"Option", "-rf"},
                      HostileName{"Operators", "x'&&touch${IFS}INJECTED||'"},
                      HostileName{"Redirects", "x>INJECTED<y"}, HostileName{"Braces", "{a,b}(c)!#"},
                      HostileName{"NonAscii", "\xc3\xa9t\xc3\xa9'\xe2\x80\x99"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UpdateShellScript, RefusesAMissingFolder) {
    test::TempDir dir;
    EXPECT_THROW(WriteUpdateBatch(dir / "missing", "vestrel"), Error);
}

}  // namespace
}  // namespace vestrel
