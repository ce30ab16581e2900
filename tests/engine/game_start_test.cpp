// Starting the game: a program that is not there is named, whatever its kind, before any
// folder change or runner look-up; one that is there is started.
#include "game_start.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "run_file.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Wine's ntdll names its version; Windows' has no such export.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

class StartGameTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = fs::current_path(); }
    void TearDown() override { fs::current_path(m_saved); }

    test::TempDir m_dir;
    fs::path m_saved;
};

TEST_F(StartGameTest, AMissingProgramIsNamed) {
    struct Case {
        const char* name;
        fs::path program;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a Windows program in a folder that is there", m_dir / "system-eu" / "l2.exe",
         [&] { fs::create_directories(m_dir / "system-eu"); }},
        {"a Windows program in a missing folder", m_dir / "system-xx" / "l2.exe", [] {}},
        {"a Linux program", m_dir / "bin" / "game", [&] { fs::create_directories(m_dir / "bin"); }},
        {"a folder of the program's name", m_dir / "dir" / "l2.exe",
         [&] { fs::create_directories(m_dir / "dir" / "l2.exe"); }},
    };
    for (const auto& c : cases) {
        c.prepare();
        const fs::path before = fs::current_path();
        try {
            // No runner could start a Windows program: the missing file must be found first.
            StartGame(c.program, (m_dir / "no-such-runner").string());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const GameNotFoundError& e) {
            // The path quoted and the full stop outside: nothing reads as part of the name.
            EXPECT_EQ(std::string(e.what()),
                      "The game could not be found: \"" + c.program.string() + "\".")
                << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_EQ(fs::current_path(), before) << c.name;
    }
}

TEST_F(StartGameTest, AProgramThatIsThereStarts) {
#ifdef _WIN32
    if (UnderWine()) {
        // Seen with Wine 8 when the publisher's tests ran before in this process: the batch's
        // interpreter never ran and the test's look-up of its file (GetFileAttributesExW)
        // never returned, spinning inside Wine. The batch start through RunFile is run for
        // real by the Windows self-update test and tests/windows.
        GTEST_SKIP() << "Wine can hang in a file look-up while the batch starts";
    }
    // A batch, which the command interpreter runs.
    const fs::path program = m_dir / "system" / "game.bat";
    test::WriteFile(program, "@echo started> started.txt\r\n");
#else
    const fs::path program = m_dir / "system" / "game.sh";
    test::WriteFile(program, "echo started > started.txt\n");
#endif
    StartGame(program, {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(m_dir / "system" / "started.txt") &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(m_dir / "system" / "started.txt"));

#ifndef _WIN32
    // A Windows program that is there still needs its runner.
    test::WriteFile(m_dir / "system" / "l2.exe", "MZ");
    EXPECT_THROW(StartGame(m_dir / "system" / "l2.exe", (m_dir / "no-such-runner").string()),
                 NoRunnerError);
#endif
}

}  // namespace
}  // namespace vestrel
