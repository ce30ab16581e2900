// Starting program files: the current folder, paths with blanks, Windows programs and their
// runner.
#include "run_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "temp_dir.h"

namespace vestrel {
namespace {

#ifndef _WIN32
// RunFile on Linux: shell scripts, descriptors and the Wine runner. Its Windows form is tested
// against the real system in tests/windows.

// Restores the test process's current folder, which RunFile changes.
class RunFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(m_saved); }

    // Waits (bounded) for a file a started program writes.
    static bool AppearsWithin(const std::filesystem::path& file, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            if (!error && size > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static void WriteScript(const std::filesystem::path& file, const std::string& body) {
        test::WriteFile(file, "#!/bin/sh\n" + body);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }

    test::TempDir m_dir;
    std::filesystem::path m_saved;
};

TEST_F(RunFileTest, StartsAProgramInAFolderWithBlanksFromThatFolder) {
    const auto folder = m_dir / "my game";
    WriteScript(folder / "start game", "pwd > \"$(dirname \"$0\")/ran.txt\"\n");
    RunFile(folder / "start game");
    ASSERT_TRUE(AppearsWithin(folder / "ran.txt", std::chrono::seconds(10)));
    EXPECT_EQ(test::ReadFile(folder / "ran.txt"), folder.string() + "\n");
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

TEST_F(RunFileTest, RunsShellScriptsThroughTheShell) {
    test::WriteFile(m_dir / "Update.sh", "echo done > done.txt\n");  // not executable
    RunFile(m_dir / "Update.sh");
    EXPECT_TRUE(AppearsWithin(m_dir / "done.txt", std::chrono::seconds(10)));
}

TEST_F(RunFileTest, TheProgramGetsNoneOfTheLaunchersOpenFiles) {
    // A descriptor that a careless library left inheritable.
    const int open = ::open(m_dir.Path().c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::dup2(open, 200), 200);
    ::close(open);
    test::WriteFile(m_dir / "check.sh",
                    "if [ -e /proc/$$/fd/200 ]; then r=inherited; else r=closed; fi\n"
                    "echo $r > result.tmp && mv result.tmp result.txt\n");
    RunFile(m_dir / "check.sh");
    const bool ran = AppearsWithin(m_dir / "result.txt", std::chrono::seconds(10));
    ::close(200);
    ASSERT_TRUE(ran);
    EXPECT_EQ(test::ReadFile(m_dir / "result.txt"), "closed\n");
}

TEST_F(RunFileTest, AMissingFolderIsAnErrorAndStartsNothing) {
    EXPECT_THROW(RunFile(m_dir / "missing" / "game"), IoError);
    EXPECT_EQ(std::filesystem::current_path(), m_saved);
}

// A program that does not start is not reported, but it leaves the launcher as a start does:
// in the program's folder, and able to start the next program. Nothing else of that name runs
// in its place: a program of that name on PATH is left alone.
TEST_F(RunFileTest, AMissingProgramInAnExistingFolderIsNotReported) {
    const auto decoys = m_dir / "on path";
    WriteScript(decoys / "nothing-here", "echo ran > \"" + (m_dir / "decoy.txt").string() + "\"\n");
    const char* path = std::getenv("PATH");
    const std::string savedPath = path != nullptr ? path : "";
    ::setenv("PATH", (decoys.string() + ":" + savedPath).c_str(), 1);
    EXPECT_NO_THROW(RunFile(m_dir / "nothing-here"));
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(std::filesystem::current_path(), m_dir.Path());
    test::WriteFile(m_dir / "next.sh", "echo started > next.txt\n");
    RunFile(m_dir / "next.sh");
    EXPECT_TRUE(AppearsWithin(m_dir / "next.txt", std::chrono::seconds(10)));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "decoy.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "nothing-here"));
}

TEST_F(RunFileTest, WindowsProgramsRunThroughTheRunner) {
    const auto runner = m_dir / "fake wine";
    WriteScript(runner, "echo \"$@\" > \"" + (m_dir / "runner-args.txt").string() + "\"\n");
    test::WriteFile(m_dir / "game" / "l2.exe", "MZ");
    RunFile(m_dir / "game" / "l2.exe", runner.string());
    ASSERT_TRUE(AppearsWithin(m_dir / "runner-args.txt", std::chrono::seconds(10)));
    EXPECT_EQ(test::ReadFile(m_dir / "runner-args.txt"),
              (m_dir / "game" / "l2.exe").string() + "\n");
}

TEST_F(RunFileTest, AWindowsProgramWithoutARunnerSaysSo) {
    test::WriteFile(m_dir / "Game.EXE", "MZ");
    try {
        RunFile(m_dir / "Game.EXE", (m_dir / "no-such-runner").string());
        FAIL() << "no error";
    } catch (const NoRunnerError& e) {
        EXPECT_NE(std::string(e.what()).find("Game.EXE"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Wine"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Runner"), std::string::npos);
    }
}

#endif

TEST(IsWindowsProgram, ByNameOrByItsFirstBytes) {
    test::TempDir dir;
    const struct {
        const char* name;
        const char* content;
        bool windows;
    } cases[] = {
        {"a.exe", "", true},
        {"b.BAT", "", true},
        {"c.Com", "", true},
        {"game", "MZ\x90", true},
        {"game.sh", "#!", false},
        {"launcher",
         "\x7f"
         "ELF",
         false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        test::WriteFile(dir / c.name, c.content);
        EXPECT_EQ(IsWindowsProgram(dir / c.name), c.windows) << c.name;
    }
}

}  // namespace
}  // namespace vestrel
