// The options dialog's behaviour both front ends take from ui_model: what the dialog reads at
// its making, what Apply and Cancel write and when the dialog is left, over a dialog whose
// controls are plain fields, in a game folder of its own.
#include "options_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "errors.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using test::TempDir;

class FieldsDialog final : public OptionsDialog {
public:
    GameOptions Options() const override { return shown; }
    void ShowOptions(const GameOptions& options) override {
        shown = options;
        ++showings;
    }

    GameOptions shown;
    int showings = 0;
    int left = 0;

private:
    void Leave() override { ++left; }
};

class OptionsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
    }
    void TearDown() override { std::filesystem::current_path(m_saved); }

    std::filesystem::path Read() const { return m_dir / "system-eu" / "option.ini"; }
    std::filesystem::path Written() const { return m_dir / "system" / "option.ini"; }

    TempDir m_dir;
    std::filesystem::path m_saved;
};

TEST_F(OptionsDialogTest, LoadingShowsWhatWasReadBeforeABadValue) {
    struct Case {
        const char* name;
        const char* file;
        GameOptions shown;
        const char* error;  // nullptr: none
    };
    const Case cases[] = {
        {"all read",
         "[Video]\nColorBits=16\nStartupFullScreen=true\n[Game]\nPartyLooting=2\n",
         {-1, 1, -1, true, true, 2},
         nullptr},
        {"a bad boolean",
         "[Video]\nColorBits=16\nIsKeepMinFrameRate=maybe\n",
         {-1, 1, -1, false, false, -1},
         "'maybe' is not a valid boolean value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(Read(), c.file);
        FieldsDialog dialog;
        std::optional<std::string> error;
        try {
            dialog.LoadGameOptions();
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(dialog.shown, c.shown);
        EXPECT_EQ(dialog.showings, 1);
        EXPECT_EQ(error.value_or("(none)"), c.error != nullptr ? c.error : "(none)");
        EXPECT_EQ(dialog.left, 0);
    }
}

TEST_F(OptionsDialogTest, ApplyWritesTheControlsAndLeavesCancelOnlyLeaves) {
    std::filesystem::create_directory(m_dir / "system");  // the game folder has it
    FieldsDialog dialog;
    dialog.shown = GameOptions{4, 1, 2, false, true, 3};
    dialog.SpeedButton2Click();
    EXPECT_EQ(dialog.left, 1);
    EXPECT_FALSE(std::filesystem::exists(Written()));

    dialog.SpeedButton1Click();
    EXPECT_EQ(dialog.left, 2);
    EXPECT_EQ(test::ReadFile(Written()),
              "[Video]\r\nGamePlayViewportX=1280\r\nGamePlayViewportY=1024\r\nColorBits=16\r\n"
              "RefreshRate=85\r\nIsKeepMinFrameRate=false\r\nStartupFullScreen=true\r\n\r\n"
              "[Game]\r\nPartyLooting=3\r\n");
}

TEST_F(OptionsDialogTest, AnApplyThatCannotWriteStaysOpen) {
    std::filesystem::create_directories(Written());  // a folder where the file belongs
    FieldsDialog dialog;
    EXPECT_THROW(dialog.SpeedButton1Click(), IoError);
    EXPECT_EQ(dialog.left, 0);
}

}  // namespace
}  // namespace vestrel
