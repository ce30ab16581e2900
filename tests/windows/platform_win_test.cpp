// The Windows platform layer against the real system (under Wine in CI): files replaced in one
// step that a killed process leaves no trace of, programs and batch files started in their
// folders, the self-update's Update.bat swapping a running program, the per-user registry
// value, and descriptors that read at offsets and let others delete the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "file_io.h"
#include "paths.h"
#include "run_file.h"
#include "temp_dir.h"
#include "update_script.h"
#include "user_registry.h"
#include "utf16.h"
#include "windows_support.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits until done() holds, at most limit; true when it did.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    // The steady clock does not move when the system time is set, so the limit holds. done() is
    // tested before the clock, so it runs at least once however small the limit is.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Lists only the direct entries, as UTF-8 names. The order of a directory walk is unspecified, so
// they are sorted; that lets the tests compare the result with a literal vector and so notice a
// stray temporary file as well as a missing one.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "pid size" lines of the stand-in launcher's log.
std::vector<std::pair<DWORD, std::uintmax_t>> Starts(const fs::path& folder) {
    std::vector<std::pair<DWORD, std::uintmax_t>> starts;
    std::ifstream log(folder / "started.txt");
    DWORD pid = 0;
    std::uintmax_t size = 0;
    // A log that does not exist yet yields an empty vector, so this can be polled before the first
    // program has started. Reading stops at the first pair that does not parse in full.
    while (log >> pid >> size) {
        starts.emplace_back(pid, size);
    }
    return starts;
}

// Polls without blocking. An id that cannot be opened counts as ended, while an ended process that
// some handle still keeps alive can be opened, so its state is asked for too.
bool ProcessEnded(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return true;
    }
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// --- files replaced in one step --------------------------------------------------------------

TEST(PendingFileOnWindows, ReplacesOnCommitAndLeavesNothingOtherwise) {
    test::TempDir dir;
    const fs::path target = dir / "option.ini";
    test::WriteFile(target, "old");
    {
        // The inner scope ends without a commit, so the destructor alone has to discard the nine
        // bytes. The old content and the single name in the folder show that it did.
        PendingFile pending(target);
        ASSERT_EQ(WriteAll(pending.Fd(), "abandoned", 9), 0);
    }
    EXPECT_EQ(test::ReadFile(target), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"option.ini"});

    // The text mixes a CRLF with a bare LF, so a write in text mode would show up as a changed
    // byte sequence.
    WriteFileAtomically(target, "new\r\nbytes\n");
    EXPECT_EQ(test::ReadFile(target), "new\r\nbytes\n") << "binary: no line ends changed";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"option.ini"});
}

TEST(PendingFileOnWindows, AFileOpenElsewhereStaysWholeWhenItCannotBeReplaced) {
    // Windows does not move a file over one that another handle holds open, even one that
    // allows deletion: the write fails, and the old file and the folder stay as they were.
    test::TempDir dir;
    const fs::path target = dir / "updates.lst";
    test::WriteFile(target, "old");
    {
        // The descriptor lives only in this inner scope. The same write succeeds once it has
        // closed, which shows that the open handle was what stopped the first one.
        const FileDescriptor reader = OpenForReading(target);
        ASSERT_TRUE(reader.Valid());
        EXPECT_THROW(WriteFileAtomically(target, "new"), IoError);
        EXPECT_EQ(test::ReadFile(target), "old");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"updates.lst"});
    }
    WriteFileAtomically(target, "new");
    EXPECT_EQ(test::ReadFile(target), "new");
}

TEST(PendingFileOnWindows, AReadOnlyTargetIsNotReplaced) {
    // Windows refuses the move itself; Wine would allow it, so the layer checks first.
    test::TempDir dir;
    const fs::path target = dir / "l2.ini";
    test::WriteFile(target, "old");
    // DeleteFileW refuses a file with this attribute too, so the test sets it back to normal
    // before dir goes out of scope.
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(WriteFileAtomically(target, "new"), IoError);
    EXPECT_EQ(test::ReadFile(target), "old");
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"l2.ini"});
}

// Run in a child process by the test below: writes a file that is never committed, says so,
// and waits to be killed.
TEST(PendingFileOnWindows, ChildWritesUntilKilled) {
    // The variable is the switch between the two roles: KilledWriterLeavesNothing sets it for its
    // child, and an ordinary run of the whole suite finds it unset and skips.
    const char* folder = std::getenv("VESTREL_PENDING_CHILD_FOLDER");
    if (folder == nullptr) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLeavesNothing";
    }
    PendingFile pending(PathFromUtf8(folder) / "game.dat");
    const std::string block(1 << 20, 'x');
    ASSERT_EQ(WriteAll(pending.Fd(), block.data(), block.size()), 0);
    // Written only after the whole 1 MiB block, so once the parent sees "ready" the unfinished
    // file already has content. The sleep then keeps pending in scope, so its destructor does not
    // run before the kill.
    WriteFileAtomically(PathFromUtf8(folder) / "ready", "ready");
    ::Sleep(60000);
}

// Starts this same test program again with a filter that picks only the child test, waits for its
// "ready" file, kills it and looks at what is left in the folder. TerminateProcess runs no
// destructors, so the clean-up cannot come from PendingFile's own code.
TEST(PendingFileOnWindows, KilledWriterLeavesNothing) {
    test::TempDir dir;
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // CreateProcessW below gets a null environment block, so the child inherits this process's
    // variables, this one included. It is removed right after the start, before the result is
    // asserted, so a failed start does not leave it set either.
    ASSERT_TRUE(
        ::SetEnvironmentVariableW(L"VESTREL_PENDING_CHILD_FOLDER", dir.Path().wstring().c_str()));
    // The quotes keep a path with blanks in one argument. The line is a std::wstring because
    // CreateProcessW may write into its command line buffer, which rules out a literal.
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_filter=PendingFileOnWindows.ChildWritesUntilKilled";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"VESTREL_PENDING_CHILD_FOLDER", nullptr);
    ASSERT_TRUE(started);
    // The result is kept and asserted only after the child is killed and its handles are closed;
    // asserting here would return early and leave the child sleeping.
    const bool ready = WaitFor([&] { return fs::exists(dir / "ready"); });
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, 10000);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ASSERT_TRUE(ready);
    // The system closes a killed process's handles, and the unfinished file goes with them.
    EXPECT_TRUE(WaitFor([&] { return Names(dir.Path()) == std::vector<std::string>{"ready"}; }, 5s))
        << "left: " << ::testing::PrintToString(Names(dir.Path()));
}

// --- descriptors -----------------------------------------------------------------------------

TEST(FileIoOnWindows, ReadsAtOffsetsAndLetsOthersDeleteTheFile) {
    test::TempDir dir;
    const fs::path file = dir / "archive.7z.utmp";
    test::WriteFile(file, "0123456789");
    const FileDescriptor fd = OpenForReading(file);
    ASSERT_TRUE(fd.Valid());
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    };
    // A read of 10 bytes at offset 6 of the 10-byte file comes back short with "6789", and one at
    // offset 10, the very end, gives nothing. 4000000000 does not fit a signed 32-bit offset,
    // where it would wrap to -294967296.
    for (const Case& c :
         {Case{0, 4, "0123"}, Case{6, 10, "6789"}, Case{10, 4, ""}, Case{4000000000ull, 4, ""}}) {
        char buffer[16] = {};
        const long long got = ReadAt(fd.Get(), buffer, c.size, c.offset);
        // A negative result is turned into length 0 before the cast, as it would otherwise become
        // a huge size.
        EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), c.expected)
            << "offset " << c.offset;
    }
    FileStatus status;
    ASSERT_EQ(StatusOf(fd.Get(), status), 0);
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, 10u);
    // fd is still open here, so this succeeds only if the descriptor was opened with deletion
    // shared.
    EXPECT_EQ(RemoveFile(file), 0) << "an open file can be deleted, as on POSIX systems";
    char byte = 0;
    EXPECT_EQ(ReadAt(fd.Get(), &byte, 1, 3), 1) << "and is still read through the descriptor";
    EXPECT_EQ(byte, '3');
}

TEST(FileIoOnWindows, StatusTellsFoldersAndReadOnlyFiles) {
    test::TempDir dir;
    test::WriteFile(dir / "plain", "x");
    test::WriteFile(dir / "locked", "x");
    ASSERT_TRUE(::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char* name;
        bool folder;
        bool writable;
    };
    // The empty name joined to dir stands for the folder itself. Folders are asked through
    // MayCreateIn and files through MayWrite, and both answers have to agree with the writable
    // flag of the status.
    for (const Case& c :
         {Case{"", true, true}, Case{"plain", false, true}, Case{"locked", false, false}}) {
        FileStatus status;
        ASSERT_EQ(StatusOfPath(dir / c.name, status), 0) << c.name;
        EXPECT_EQ(status.folder, c.folder) << c.name;
        EXPECT_EQ(status.regular, !c.folder) << c.name;
        EXPECT_EQ(status.writable, c.writable) << c.name;
        EXPECT_EQ(c.folder ? MayCreateIn(dir / c.name) : MayWrite(dir / c.name), c.writable)
            << c.name;
    }
    FileStatus missing;
    // The status functions return 0 or an errno value, so a missing file is told apart by its
    // code.
    EXPECT_EQ(StatusOfPath(dir / "missing", missing), ENOENT);
    ::SetFileAttributesW((dir / "locked").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// --- paths -----------------------------------------------------------------------------------

TEST(PathsOnWindows, ProgramFolderHoldsTheRunningExecutable) {
    const std::string name = ExecutableName();
    EXPECT_TRUE(name.ends_with(".exe")) << name;
    EXPECT_TRUE(fs::is_regular_file(ProgramFolder() / PathFromUtf8(name)));
}

TEST(PathsOnWindows, ListPathsFindFilesWhateverTheirCase) {
    test::TempDir dir;
    test::WriteFile(dir / "System" / "L2.ini", "x");
    struct Case {
        const char* relative;
        fs::path expected;
    };
    // Both kinds of slash separate, and leading, doubled and trailing ones are dropped, while the
    // case is kept as given. An empty path resolves to the root itself.
    for (const Case& c :
         {Case{"system\\l2.ini", dir.Path() / "system" / "l2.ini"},
          Case{"\\system//l2.ini\\", dir.Path() / "system" / "l2.ini"}, Case{"", dir.Path()}}) {
        const fs::path resolved = ResolveRelative(dir.Path(), c.relative);
        EXPECT_EQ(resolved, c.expected) << c.relative;
    }
    // The spelling on disk is System\L2.ini. The read succeeds because the file system ignores
    // case, not because the path was corrected.
    EXPECT_EQ(test::ReadFile(ResolveRelative(dir.Path(), "SYSTEM\\l2.INI")), "x");
}

// --- starting programs -----------------------------------------------------------------------

TEST(RunFileOnWindows, RunsABatchFromItsFolderWhateverItsName) {
    // An unquoted blank would split the path in the command interpreter, and a percent sign could
    // be taken for the start of a variable.
    for (const char* folderName : {"game folder", "100% game"}) {
        test::TempDir dir;
        const fs::path folder = dir / folderName;
        // The batch writes to a bare relative name, so ran.txt turns up in folder only if the
        // batch was started with that folder as its working directory.
        test::WriteFile(folder / "run me.bat", "@echo off\r\necho ran> ran.txt\r\n");
        RunFile(folder / "run me.bat");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(folder / "ran.txt"); })) << folderName;
    }
}

TEST(RunFileOnWindows, AMissingFolderIsAnErrorAndStartsNothing) {
    test::TempDir dir;
    // The start must not leave this process in another folder, even when it fails.
    const fs::path before = fs::current_path();
    EXPECT_THROW(RunFile(dir / "missing" / "l2.exe"), IoError);
    EXPECT_EQ(fs::current_path(), before);
}

// --- the self-update -------------------------------------------------------------------------

TEST(UpdateBatchOnWindows, IsTheExactTextForTheProgramFolder) {
    test::TempDir dir;
    const std::string folder = Utf8FromPath(dir.Path());
    EXPECT_EQ(WriteUpdateBatch(dir.Path(), "launcher.exe"), dir / "Update.bat");
    EXPECT_EQ(test::ReadFile(dir / "Update.bat"),
              UpdateBatchText(folder, "launcher.exe", ::GetCurrentProcessId(), false));
    test::WriteFile(dir / "launcher.exe.New", "new");
    WriteUpdateBatch(dir.Path(), "launcher.exe");
    EXPECT_EQ(test::ReadFile(dir / "Update.bat"),
              UpdateBatchText(folder, "launcher.exe", ::GetCurrentProcessId(), true));
    EXPECT_NE(test::ReadFile(dir / "Update.bat").find("del \"" + folder + "\\updates.lst\"\r\n"),
              std::string::npos);
}

// Another game's launcher of the same name runs on; the old executable, still held a moment
// after its process has ended (here by this test), is swapped once it is free.
TEST(UpdateBatchOnWindows, SwapsTheRunningLauncherForTheNewOne) {
    test::TempDir dir;
    const fs::path folder = dir / "Game Client";
    const fs::path otherGame = dir / "Other Game";
    fs::create_directories(folder);
    fs::create_directories(otherGame);
    const fs::path launcher = folder / "launcher.exe";
    const fs::path original = ProgramFolder() / "windows_stub_program.exe";
    fs::copy_file(original, launcher);
    fs::copy_file(original, otherGame / "launcher.exe");
    const std::string stub = test::ReadFile(original);
    const std::string newer = stub + std::string(4096, '\0');  // a PE file ignores a tail
    test::WriteFile(folder / "launcher.exe.New", newer);
    test::WriteFile(folder / "updates.lst", "[files]\r\nfcount=0\r\n");

    RunFile(otherGame / "launcher.exe");
    RunFile(launcher);
    ASSERT_TRUE(
        WaitFor([&] { return Starts(folder).size() == 1 && Starts(otherGame).size() == 1; }));
    const DWORD oldPid = Starts(folder)[0].first;
    const DWORD otherPid = Starts(otherGame)[0].first;
    EXPECT_EQ(Starts(folder)[0].second, stub.size());

    // Held without delete sharing, as Windows may hold an executable after its process.
    WinHandle held(::CreateFileW(launcher.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.Valid());
    ASSERT_FALSE(::DeleteFileW(launcher.c_str())) << "the hold does not keep the file";
    WriteUpdateBatch(folder, "launcher.exe", oldPid);
    RunFile(folder / "update.bat");  // the name the self-update starts it by
    const bool oldEnded = WaitFor([&] { return ProcessEnded(oldPid); });
    // Held on for a while: a batch that did not wait for the file would start a launcher (the
    // old one) or end meanwhile.
    WaitFor([&] { return Starts(folder).size() > 1 || !fs::exists(folder / "Update.bat"); }, 3s);
    const bool waited = Starts(folder).size() == 1 && fs::exists(folder / "launcher.exe.New");
    held = WinHandle();

    const bool swapped =
        WaitFor([&] { return Starts(folder).size() == 2 && !fs::exists(folder / "Update.bat"); });
    const bool otherRuns = !ProcessEnded(otherPid);
    test::WriteFile(folder / "stop", "");  // ends whichever stand-in runs
    test::WriteFile(otherGame / "stop", "");
    ASSERT_TRUE(oldEnded) << "the running launcher is ended by force";
    EXPECT_TRUE(waited) << "files: " << ::testing::PrintToString(Names(folder));
    ASSERT_TRUE(swapped) << "files: " << ::testing::PrintToString(Names(folder));
    EXPECT_TRUE(otherRuns) << "another game's launcher was ended too";
    EXPECT_EQ(Starts(folder)[1].second, newer.size()) << "the new launcher is started";
    EXPECT_EQ(test::ReadFile(launcher), newer);
    EXPECT_FALSE(fs::exists(folder / "launcher.exe.New"));
    EXPECT_FALSE(fs::exists(folder / "updates.lst"));
    WaitFor([&] { return ProcessEnded(Starts(folder)[1].first); }, 5s);
}

// Without a new executable (the archive brought none) the launcher is ended and started again
// as it is, and the list stays.
TEST(UpdateBatchOnWindows, WithoutANewExecutableStartsTheSameLauncherAgain) {
    test::TempDir dir;
    const fs::path folder = dir / "Game Client";
    fs::create_directories(folder);
    const fs::path launcher = folder / "launcher.exe";
    fs::copy_file(ProgramFolder() / "windows_stub_program.exe", launcher);
    test::WriteFile(folder / "updates.lst", "[files]\r\nfcount=0\r\n");

    RunFile(launcher);
    ASSERT_TRUE(WaitFor([&] { return Starts(folder).size() == 1; }));
    const DWORD oldPid = Starts(folder)[0].first;
    WriteUpdateBatch(folder, "launcher.exe", oldPid);
    RunFile(folder / "Update.bat");
    const bool oldEnded = WaitFor([&] { return ProcessEnded(oldPid); });
    const bool again =
        WaitFor([&] { return Starts(folder).size() == 2 && !fs::exists(folder / "Update.bat"); });
    test::WriteFile(folder / "stop", "");
    ASSERT_TRUE(oldEnded) << "the running launcher is ended by force";
    ASSERT_TRUE(again) << "files: " << ::testing::PrintToString(Names(folder));
    EXPECT_NE(Starts(folder)[1].first, oldPid);
    EXPECT_EQ(Starts(folder)[1].second, Starts(folder)[0].second) << "the same launcher";
    EXPECT_EQ(test::ReadFile(folder / "updates.lst"), "[files]\r\nfcount=0\r\n");
    WaitFor([&] { return ProcessEnded(Starts(folder)[1].first); }, 5s);
}

// --- the registry ----------------------------------------------------------------------------

TEST(UserRegistryOnWindows, WritesTheDwordUnderTheLaunchersName) {
    // The process id keeps test runs at the same time from sharing a value, and the name apart
    // from a real launcher's.
    const std::string name = "vestrel-test-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    const std::wstring key = Wide(kBrowserEmulationKey);
    const std::wstring value = Wide(name);
    // A value of that name and another type is replaced.
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(opened, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"old"),
                     4 * sizeof(wchar_t));
    ::RegCloseKey(opened);

    SetUserRegistryDword(kBrowserEmulationKey, name, kBrowserEmulationValue);

    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // RRF_RT_ANY accepts whatever type is stored, so a value left as REG_SZ is reported by the
    // type check below and not by a failed read.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_ANY, &type,
                             &data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Written out instead of taken from kBrowserEmulationValue, so a change of that constant is
    // noticed here.
    EXPECT_EQ(data, 11001u);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str());
}

}  // namespace
}  // namespace vestrel
