// The options dialog's model, shared by the Qt and the Win32 dialogs: how option.ini's values
// select the controls, where a bad value stops the reading, and the bytes a save writes.
#include "game_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "errors.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using test::TempDir;

// One reading of option.ini. When error is set, expected still counts: it holds the controls as
// they stood when the reading stopped.
struct ReadCase {
    const char* name;
    const char* file;  // option.ini's text; nullptr: no file
    GameOptions expected;
    const char* error;  // the error the reading stops with, or nullptr
};

// Fields: resolution, colour, refresh, lowDetails, fullScreen, loot.
const ReadCase kReadCases[] = {
    {"no file: the defaults", nullptr, {-1, -1, -1, true, false, 0}, nullptr},
    {"everything chosen",
     "[Video]\nGamePlayViewportX=1024\nGamePlayViewportY=768\nColorBits=32\nRefreshRate=85\n"
     "IsKeepMinFrameRate=false\nStartupFullScreen=true\n[Game]\nPartyLooting=3\n",
     {2, 0, 2, false, true, 3},
     nullptr},
    {"1280 by 1024",
     "[Video]\nGamePlayViewportX=1280\nGamePlayViewportY=1024\n",
     {4, -1, -1, true, false, 0},
     nullptr},
    {"1280 by 960",
     "[Video]\nGamePlayViewportX=1280\nGamePlayViewportY=960\n",
     {3, -1, -1, true, false, 0},
     nullptr},
    {"the sum alone chooses: 1000 and 120",
     "[Video]\nGamePlayViewportX=1000\nGamePlayViewportY=120\n",
     {0, -1, -1, true, false, 0},
     nullptr},
    {"an unknown sum, colour and rate choose nothing",
     "[Video]\nGamePlayViewportX=1\nColorBits=24\nRefreshRate=50\n",
     {-1, -1, -1, true, false, 0},
     nullptr},
    {"numbers and letter case as booleans",
     "[Video]\nIsKeepMinFrameRate=0\nStartupFullScreen=TRUE\n",
     {-1, -1, -1, false, true, 0},
     nullptr},
    {"a loot index out of range selects nothing",
     "[Game]\nPartyLooting=7\n",
     {-1, -1, -1, true, false, -1},
     nullptr},
    {"a negative loot index selects nothing",
     "[Game]\nPartyLooting=-1\n",
     {-1, -1, -1, true, false, -1},
     nullptr},
    {"a loot value that is no number reads as 0",
     "[Game]\nPartyLooting=many\n",
     {-1, -1, -1, true, false, 0},
     nullptr},
    {"a bad boolean stops the reading: the lists before it are kept",
     "[Video]\nColorBits=16\nIsKeepMinFrameRate=yes\n[Game]\nPartyLooting=2\n",
     {-1, 1, -1, false, false, -1},
     "'yes' is not a valid boolean value"},
    {"an empty boolean is no boolean",
     "[Video]\nStartupFullScreen=\n",
     {-1, -1, -1, true, false, -1},
     "'' is not a valid boolean value"},
};

// A resolution is picked by the sum of its two numbers: 1000 and 120 make 1120, as 640 and 480 do,
// so that row expects index 0. 1280 by 960 makes 2240 and 1280 by 1024 makes 2304, which keeps
// those two apart.
TEST(GameOptions, ReadingSelectsAsTheFileSays) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // With no file written, Load gets a path to nothing, and the reading must then give the
        // defaults without an error.
        if (c.file != nullptr) {
            test::WriteFile(dir / "option.ini", c.file);
        }
        // Declared outside the try block because the values set before a throw are compared too.
        // In the bad boolean row colour is already 1, while loot stays at -1 although the file
        // says 2.
        GameOptions options;  // the controls as the dialog creates them
        std::optional<std::string> error;
        try {
            ReadGameOptions(ProfileFile::Load(dir / "option.ini"), options);
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(options, c.expected);
        // "(none)" stands for no error on both sides, so a missing error and an unexpected one
        // both fail here.
        EXPECT_EQ(error.value_or("(none)"), c.error != nullptr ? c.error : "(none)");
    }
}

// The three lists keep their choice when the file gives nothing usable, but the check boxes and
// the loot choice are overwritten even when their keys are absent. ColorBits=24 leaves colour at
// 1, while the absent StartupFullScreen turns true into false and the absent PartyLooting turns 4
// into 0.
TEST(GameOptions, AKeyThatSelectsNothingKeepsTheControl) {
    GameOptions options{2, 1, 3, false, true, 4};
    ReadGameOptions(ProfileFile::FromBytes("[Video]\nColorBits=24\nIsKeepMinFrameRate=1\n"),
                    options);
    EXPECT_EQ(options, (GameOptions{2, 1, 3, true, false, 0}));
}

// What Apply writes into a new file, byte for byte; the Windows dialog's test expects the same.
TEST(GameOptions, SavingTheDefaultsMakesThisFile) {
    TempDir dir;
    GameOptions options;
    // Reading a file that does not exist is what fills in the defaults, such as loot 0; a
    // GameOptions that was never read would not do.
    ReadGameOptions(ProfileFile::Load(dir / "missing.ini"), options);
    WriteProfileStrings(dir / "option.ini", GameOptionEdits(options));
    // A resolution or rate with no choice is written as an empty value, but a colour with no
    // choice becomes 16.
    EXPECT_EQ(test::ReadFile(dir / "option.ini"),
              "[Video]\r\nGamePlayViewportX=\r\nGamePlayViewportY=\r\nColorBits=16\r\n"
              "RefreshRate=\r\nIsKeepMinFrameRate=true\r\nStartupFullScreen=false\r\n\r\n"
              "[Game]\r\nPartyLooting=0\r\n");
}

TEST(GameOptions, SavingWritesEveryChoiceInItsPlace) {
    struct Case {
        GameOptions options;
        const char* width;
        const char* height;
        const char* colour;
        const char* rate;
        const char* loot;
    };
    // The last row has nothing chosen: loot goes out as -1, which selects nothing when read back,
    // while colour goes out as 16, which reads back as index 1.
    const Case cases[] = {
        {{0, 0, 0, true, true, 0}, "640", "480", "32", "60", "0"},
        {{1, 1, 1, false, false, 1}, "800", "600", "16", "75", "1"},
        {{4, -1, 3, false, false, 4}, "1280", "1024", "16", "100", "4"},
        {{-1, -1, -1, false, false, -1}, "", "", "16", "", "-1"},
    };
    for (const Case& c : cases) {
        const auto edits = GameOptionEdits(c.options);
        // Must be an ASSERT, since the checks below index edits up to 6 and would run past the end
        // of a shorter list.
        ASSERT_EQ(edits.size(), 7u);
        EXPECT_EQ(edits[0].value, c.width);
        EXPECT_EQ(edits[1].value, c.height);
        EXPECT_EQ(edits[2].value, c.colour);
        EXPECT_EQ(edits[3].value, c.rate);
        EXPECT_EQ(edits[4].value, c.options.lowDetails ? "true" : "false");
        EXPECT_EQ(edits[5].value, c.options.fullScreen ? "true" : "false");
        // Only this edit has its section and key checked here; the other names are covered by the
        // byte comparison in the test above.
        EXPECT_EQ(edits[6].section + "/" + edits[6].key + "=" + edits[6].value,
                  std::string("Game/PartyLooting=") + c.loot);
    }
}

}  // namespace
}  // namespace vestrel
