// A game folder's lock on the real file system: one holder per folder until it lets go.
#include "folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "temp_dir.h"

namespace vestrel {
namespace {

using State = FolderLock::State;

TEST(FolderLock, OneHolderPerFolderUntilItLetsGo) {
    test::TempDir game;
    test::TempDir otherGame;
    std::optional<FolderLock> first(std::in_place, game.Path());
    ASSERT_EQ(first->GetState(), State::Taken);
    EXPECT_TRUE(std::filesystem::exists(game / kFolderLockName));
    // Another open of the lock is another holder, in this process as in another.
    EXPECT_EQ(FolderLock(game.Path()).GetState(), State::HeldByAnother);
    EXPECT_EQ(FolderLock(otherGame.Path()).GetState(), State::Taken);

    // Moved, it is still held; let go, the folder is free and keeps no lock file.
    FolderLock moved = std::move(*first);
    first.reset();
    EXPECT_EQ(FolderLock(game.Path()).GetState(), State::HeldByAnother);
    moved = FolderLock(otherGame.Path());
    EXPECT_FALSE(std::filesystem::exists(game / kFolderLockName));
    EXPECT_EQ(FolderLock(game.Path()).GetState(), State::Taken);
}

TEST(FolderLock, AFolderThatTakesNoLockFileHoldsNothing) {
    test::TempDir dir;
    EXPECT_EQ(FolderLock(dir / "missing").GetState(), State::Unavailable);
}

}  // namespace
}  // namespace vestrel
