// What earlier runs left beside a game folder's files, on the real file system: which of it
// goes when a file is found up to date or is about to be fetched, and what stays.
#include "leftover_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "temp_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

// Every file below folder, as "folder/name" with "/".
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.insert(item.path().lexically_relative(folder).generic_string());
        }
    }
    return files;
}

// The game folder's files for every case: what one file ("system/l2.ini") may have beside it,
// and what belongs to others.
const std::vector<std::string> kGame = {
    "system/l2.ini",
    "system/l2.ini.upart",                      // a download's part, kept for a later run
    "system/.l2.ini.upart.vestrel-new",         // that part, killed while it was being named
    "system/l2.ini.utmp",                       // a whole download
    "system/.l2.ini.utmp.vestrel-new",          // a download killed while it was being named
    "system/l2.ini.vpatch.upart",               // a patch's part
    "system/.l2.ini.vpatch.upart.vestrel-new",  // that part, being named
    "system/l2.ini2.upart",                     // another file's part
    "system/xl2.ini.upart",                     // another file's part
    "system/l2.upart",                          // another file's part ("l2.utmp"'s)
    "l2.ini.upart",                             // the part of another folder's l2.ini
    "l2.ini.utmp",                              // the download of another folder's l2.ini
};

// What goes of that when system/l2.ini is up to date.
const std::set<std::string> kPartsOfL2Ini = {
    "system/l2.ini.upart",        "system/.l2.ini.upart.vestrel-new",
    "system/l2.ini.utmp",         "system/.l2.ini.utmp.vestrel-new",
    "system/l2.ini.vpatch.upart", "system/.l2.ini.vpatch.upart.vestrel-new"};

struct LeftoverCase {
    const char* label;
    const char* listPath;  // as the list spells it
    bool upToDate;         // RemoveFor; otherwise RemoveDownload of "<file>.utmp"
    std::set<std::string> removed;
};

const LeftoverCase kCases[] = {
    {"AnUpToDateFileLosesItsParts", "system\\l2.ini", true, kPartsOfL2Ini},
    {"TheListsLetterCaseFindsThem", "SYSTEM\\L2.INI", true, kPartsOfL2Ini},
    {"SlashesAndEmptyComponentsSpellTheSameFile", "system//l2.ini", true, kPartsOfL2Ini},
    {"AFileAtTheTopTouchesNoFolderBelow", "l2.ini", true, {"l2.ini.upart", "l2.ini.utmp"}},
    {"AFileOfAnotherFolderTouchesNothing", "data\\l2.ini", true, {}},
    // The part is continued by the fetch; half-named files are of no use to it.
    {"AFetchRemovesTheDownloadAndWhatNeverGotItsName",
     "system\\l2.ini",
     false,
     {"system/l2.ini.utmp", "system/.l2.ini.utmp.vestrel-new", "system/.l2.ini.upart.vestrel-new"}},
    {"AFetchAtTheTopRemovesOnlyItsOwnDownload", "l2.ini", false, {"l2.ini.utmp"}},
};

class LeftoverPartsTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverPartsTest, RemovesWhatBelongsToTheFileAndNothingElse) {
    const LeftoverCase& c = GetParam();
    test::TempDir game;
    for (const std::string& file : kGame) {
        test::WriteFile(game / file, "x");
    }
    LeftoverParts leftovers(game.Path());
    if (c.upToDate) {
        leftovers.RemoveFor(c.listPath);
    } else {
        std::string download = c.listPath;
        for (char& ch : download) {
            ch = ch == '\\' ? '/' : ch;
        }
        leftovers.RemoveDownload(c.listPath, game / (download + ".utmp"));
    }
    std::set<std::string> expected(kGame.begin(), kGame.end());
    for (const std::string& file : c.removed) {
        ASSERT_EQ(expected.erase(file), 1u) << file;
    }
    EXPECT_EQ(FilesIn(game.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverPartsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The letter case the disk has is the one found, whatever the list says.
TEST(LeftoverParts, APartInOtherLettersThanTheListsGoes) {
    test::TempDir game;
    test::WriteFile(game / "System" / "L2.INI", "x");
    test::WriteFile(game / "System" / "L2.INI.UPART", "x");
    test::WriteFile(game / "System" / "L2.ini.vpatch.UPart", "x");
    LeftoverParts(game.Path()).RemoveFor("system\\l2.ini");
    EXPECT_EQ(FilesIn(game.Path()), (std::set<std::string>{"System/L2.INI"}));
}

TEST(LeftoverParts, AMissingFolderIsNoError) {
    test::TempDir game;
    LeftoverParts leftovers(game.Path());
    EXPECT_NO_THROW(leftovers.RemoveFor("missing\\a.txt"));
    EXPECT_NO_THROW(leftovers.RemoveDownload("missing\\a.txt", game / "missing" / "a.txt.utmp"));
    EXPECT_TRUE(fs::is_empty(game.Path()));
}

#ifndef _WIN32
// A folder of the game that is a link to elsewhere: nothing beyond the game folder goes.
TEST(LeftoverParts, NothingBeyondALinkOutOfTheGameFolderGoes) {
    test::TempDir game;
    test::TempDir elsewhere;
    test::WriteFile(elsewhere / "l2.ini.upart", "someone else's");
    test::WriteFile(elsewhere / "l2.ini.utmp", "someone else's");
    fs::create_directory_symlink(elsewhere.Path(), game / "system");
    LeftoverParts leftovers(game.Path());
    leftovers.RemoveFor("system\\l2.ini");
    leftovers.RemoveDownload("system\\l2.ini", game / "system" / "l2.ini.utmp");
    EXPECT_EQ(FilesIn(elsewhere.Path()), (std::set<std::string>{"l2.ini.upart", "l2.ini.utmp"}));
}
#endif

}  // namespace
}  // namespace vestrel
