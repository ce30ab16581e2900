// The update scripts: Update.bat's exact bytes, and the shell script that really swaps a
// running program for its new version.
#include "update_script.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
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

TEST(UpdateShellScript, RefusesAMissingFolder) {
    test::TempDir dir;
    EXPECT_THROW(WriteUpdateBatch(dir / "missing", "vestrel"), Error);
}

}  // namespace
}  // namespace vestrel
