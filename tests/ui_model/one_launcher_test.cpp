// One launcher per game folder: a second start that brings the running launcher to the front
// or, when it is going, takes over (the lock itself: tests/platform/folder_lock_test.cpp).
#include "one_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "folder_lock.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using State = FolderLock::State;

TEST(TakeGameFolder, AFreeFolderIsTakenWithoutAskingAnyone) {
    test::TempDir game;
    int asked = 0;
    const auto lock = TakeGameFolder(game.Path(), [&] { return ++asked, true; });
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->GetState(), State::Taken);
    EXPECT_EQ(asked, 0);
}

TEST(TakeGameFolder, WhileAnotherHoldsItTheOtherIsBroughtForwardAndNothingIsTaken) {
    test::TempDir game;
    const FolderLock running(game.Path());
    int asked = 0;
    EXPECT_FALSE(TakeGameFolder(game.Path(), [&] { return ++asked, true; }).has_value());
    EXPECT_EQ(asked, 1);
}

// The self-update's script starts the new launcher while the old one may still be going, and a
// launcher just started has no window yet: asked again until one answers or the lock is free.
TEST(TakeGameFolder, AHolderThatGoesWithoutAnsweringLeavesTheFolderToTheNextStart) {
    test::TempDir game;
    std::optional<FolderLock> going(std::in_place, game.Path());
    int asked = 0;
    const auto lock = TakeGameFolder(game.Path(), [&] {
        if (++asked == 3) {
            going.reset();
        }
        return false;
    });
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->GetState(), State::Taken);
    EXPECT_EQ(asked, 3);
}

TEST(TakeGameFolder, AHolderThatNeverAnswersKeepsTheFolderOncePatienceRunsOut) {
    test::TempDir game;
    const FolderLock running(game.Path());
    int asked = 0;
    EXPECT_FALSE(TakeGameFolder(
                     game.Path(), [&] { return ++asked, false; }, std::chrono::milliseconds(250))
                     .has_value());
    EXPECT_GE(asked, 2);
}

}  // namespace
}  // namespace vestrel
