// Folders reached below the game folder without leaving it, whatever links it holds.
#include "beneath.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "errors.h"
#include "temp_dir.h"
#ifdef _WIN32
#include "windows_support.h"
#endif

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

#ifdef _WIN32
// A junction (a mount point) at link leading to the absolute folder target: the kind of link
// any user may make on Windows, where a symbolic link needs a privilege. Its reparse data is
// laid out here, as the system's headers keep it to drivers.
bool MakeJunction(const fs::path& target, const fs::path& link) {
    fs::create_directory(link);
    WinHandle handle(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!handle.Valid()) {
        return false;
    }
    const std::wstring print = fs::absolute(target).lexically_normal().wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const std::size_t printBytes = print.size() * sizeof(wchar_t);
    // Tag, data length, reserved; then substitute offset and length, print offset and length;
    // then both names, each ended by a null.
    std::vector<char> buffer(8 + 8 + substituteBytes + printBytes + 2 * sizeof(wchar_t));
    auto put16 = [&buffer](std::size_t at, std::size_t value) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(buffer.data() + at, &v, sizeof v);
    };
    const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substituteBytes);
    put16(12, substituteBytes + sizeof(wchar_t));
    put16(14, printBytes);
    std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
    std::memcpy(buffer.data() + 16 + substituteBytes + sizeof(wchar_t), print.data(), printBytes);
    DWORD returned = 0;
    return ::DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                             static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
}
#endif

// A link at link to the folder target (relative to link's folder, or absolute): a symbolic
// link, or on Windows a junction where no symbolic link may be made. False when the system
// makes neither.
bool MakeFolderLink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_directory_symlink(target, link, error);
    if (!error) {
        return true;
    }
#ifdef _WIN32
    fs::remove(link, error);
    return MakeJunction(link.parent_path() / target, link);
#else
    return false;
#endif
}

// game/ holds sub/deep/, a link out/ to the folder beside it, a link up/ that climbs there
// through "..", a link same/ to sub/ (inside the game folder) and a file.
class Beneath : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game / "sub/deep");
        fs::create_directories(outside);
        if (!MakeFolderLink(outside, game / "out") || !MakeFolderLink("../outside", game / "up") ||
            !MakeFolderLink("sub", game / "same")) {
            // Wine 8 makes neither symbolic links nor junctions; Windows makes both.
            GTEST_SKIP() << "this system makes no links to folders";
        }
        WriteFile(game / "file", "not a folder");
    }

    // The folder the handle stands for, by writing a file through it.
    std::string Mark(const FileDescriptor& folder) {
#ifdef _WIN32
        // The handle is the folder's own, held open; the file is made through its final path.
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(folder.Get()));
        wchar_t path[MAX_PATH];
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH, 0);
        EXPECT_GT(length, 0u);
        EXPECT_LT(length, static_cast<DWORD>(MAX_PATH));
        WriteFile(fs::path(std::wstring(path, length)) / "mark", "");
#else
        const int fd = ::openat(folder.Get(), "mark", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        ::close(fd);
#endif
        return "mark";
    }

    TempDir dir;
    fs::path game = dir / "game";
    fs::path outside = dir / "outside";
};

struct Case {
    const char* name;
    const char* folder;  // below game/
    bool reached;        // else refused
    bool create = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BeneathCases : public Beneath, public ::testing::WithParamInterface<Case> {};

TEST_P(BeneathCases, ReachesFoldersInsideAndNothingOutside) {
    const Case& c = GetParam();
    const fs::path folder = game / c.folder;
    if (c.reached) {
        const FileDescriptor handle = OpenFolderBeneath(game, folder, c.create);
        ASSERT_TRUE(handle.Valid());
        Mark(handle);
        EXPECT_TRUE(fs::exists(fs::path(folder) / "mark"));
    } else {
        EXPECT_THROW(OpenFolderBeneath(game, folder, c.create), IoError);
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(dir / "made"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BeneathCases,
    ::testing::Values(Case{"TheRootItself", "", true}, Case{"Subfolder", "sub/deep", true},
                      Case{"MissingIsMadeOnRequest", "sub/new/newer", true, true},
                      Case{"MissingIsNotMadeOtherwise", "sub/new", false},
                      Case{"LinkLeadingOut", "out", false},
                      Case{"BelowLinkLeadingOut", "out/made", false, true},
                      Case{"LinkClimbingOut", "up", false},
                      Case{"DotDotOut", "sub/../../outside", false},
                      Case{"DotDotOutMadeOnRequest", "../made", false, true},
                      Case{"AFileIsNoFolder", "file", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Beneath, AFolderOutsideTheRootIsRefused) {
    EXPECT_THROW(OpenFolderBeneath(game, outside), IoError);
    EXPECT_THROW(OpenFolderBeneath(game, dir.Path()), IoError);
}

TEST_F(Beneath, RemovesFilesInsideOnly) {
    WriteFile(game / "sub/a.utmp", "x");
    WriteFile(outside / "a.utmp", "outside");
    RemoveFileBeneath(game, game / "sub/a.utmp");
    RemoveFileBeneath(game, game / "out/a.utmp");
    RemoveFileBeneath(game, game / "sub");  // a folder stays
    EXPECT_FALSE(fs::exists(game / "sub/a.utmp"));
    EXPECT_EQ(ReadFile(outside / "a.utmp"), "outside");
    EXPECT_TRUE(fs::is_directory(game / "sub"));
}

}  // namespace
}  // namespace vestrel
