// Folders reached below the game folder without leaving it, whatever links it holds.
#include "beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "errors.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// game/ holds sub/deep/, a link out/ to the folder beside it, a link up/ that climbs there
// through "..", a link same/ to sub/ (inside the game folder) and a file.
class Beneath : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game / "sub/deep");
        fs::create_directories(outside);
        fs::create_symlink(outside, game / "out");
        fs::create_symlink("../outside", game / "up");
        fs::create_symlink("sub", game / "same");
        WriteFile(game / "file", "not a folder");
    }

    // The folder the handle stands for, by writing a file through it.
    std::string Mark(const FileDescriptor& folder) {
        const int fd = ::openat(folder.Get(), "mark", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        ::close(fd);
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
