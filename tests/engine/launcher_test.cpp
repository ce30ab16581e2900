// The launcher engine end to end, without a window: the start-up run, on-demand checks, the
// close, and the update run's handling of each entry, against a real HTTP server on 127.0.0.1
// serving real 7z archives.
#include "launcher.h"

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher_fixture.h"
#include "seven_zip.h"
#include "utf16.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LauncherTest;
using test::ListedFile;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST_F(LauncherTest, StartUpRunBringsStartUpFilesUpToDateAndLeavesTheOthers) {
    WriteFile(game / "system/l2.ini", "old settings");
    WriteFile(game / "current.txt", "same");
    WriteFile(game / "data/later.dat", "old data");
    StartUp({{"system\\l2.ini", "new settings", 'c'},
             {"maps\\new\\map.dat", "a new map", 'c'},
             {"current.txt", "same", 'c'},
             {"data\\later.dat", "new data", 'n'}});

    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(Game("maps/new/map.dat"), "a new map");
    EXPECT_EQ(Game("data/later.dat"), "old data");
    EXPECT_EQ(server.Requests("/current.txt.7z"), 0);
    EXPECT_FALSE(InGame("system/l2.ini.utmp"));

    EXPECT_EQ(window.shaped, 1);
    EXPECT_EQ(window.navigated, std::vector<std::string>{"http://127.0.0.1:1/news.html"});
    EXPECT_EQ(view.StatusText(), "");
    EXPECT_TRUE(view.StartVisible());
    EXPECT_TRUE(view.CheckEnabled());
    EXPECT_EQ(view.FileGauge().Position(), 0);
    EXPECT_EQ(view.TotalGauge().Position(), 0);
    // Three entries, then the bytes of the two that were fetched.
    EXPECT_EQ(view.Calls("SetTotalProgressMax"),
              (std::vector<std::string>{"SetTotalProgressMax(3)", "SetTotalProgressMax(1000)"}));
    EXPECT_EQ(view.Calls("SetStatusText"),
              (std::vector<std::string>{"SetStatusText()", "SetStatusText(l2.ini ...)",
                                        "SetStatusText(map.dat ...)", "SetStatusText()"}));
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    EXPECT_EQ(view.CallsOffUiThread(), 0u);
    EXPECT_EQ(launcher->AutoCheck(), 0);
    EXPECT_TRUE(launcher->StartupFiles().empty());
    EXPECT_TRUE(InGame("updates.lst"));
}

// A list that arrives changed opens the run's connections while its body arrives, and the run
// downloads over them (an unchanged list opens none: see KeptListTest). The files are there,
// old: the run compares them before it downloads.
TEST_F(LauncherTest, TheRunDownloadsOverTheConnectionsOpenedWhileAChangedListArrives) {
    WriteFile(game / "updater.ini",
              "[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\nConnections=2\r\n");
    std::vector<ListedFile> files;
    for (int i = 0; i < 6; ++i) {
        WriteFile(game / ("data/f" + std::to_string(i) + ".dat"), "old");
        files.push_back({"data\\f" + std::to_string(i) + ".dat", "new " + std::to_string(i), 'c'});
    }
    StartUp(files);

    EXPECT_EQ(Game("data/f5.dat"), "new 5");
    EXPECT_EQ(server.HeadRequests(), 2);
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    // The list's own connection and the two opened ahead.
    EXPECT_EQ(server.Connections(), 3);
}

// An unsigned list's first entries begin the downloads of the files missing from the game
// folder while the rest of the list is still on its way; the run takes those downloads over,
// so every archive is fetched once. A file that is there waits for the run's comparison.
TEST_F(LauncherTest, MissingFilesOfTheListsFirstLinesDownloadWhileTheRestArrives) {
    WriteFile(game / "data/old.dat", "old");
    for (const ListedFile& file : std::vector<ListedFile>{{"data\\f0.dat", "new 0", 'c'},
                                                          {"data\\old.dat", "new old", 'c'},
                                                          {"data\\f1.dat", "new 1", 'c'},
                                                          {"data\\f2.dat", "new 2", 'c'},
                                                          {"data\\later.dat", "later", 'n'},
                                                          {"data\\f3.dat", "new 3", 'c'}}) {
        published.Add(file);
    }
    published.WriteList();
    // The server sends the list as far as the line of its third entry, and the rest only
    // once both missing files among those three were asked for.
    const std::string list = ReadFile(updates / "updates.lst");
    const std::size_t third = list.find('\n', list.find("F3=")) + 1;
    server.SetFault("/updates.lst", Fault::Held(list, third));
    bool askedWhileHeld = false;
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (
            std::chrono::steady_clock::now() < deadline &&
            (server.Requests("/data/f0.dat.7z") == 0 || server.Requests("/data/f1.dat.7z") == 0)) {
            std::this_thread::sleep_for(2ms);
        }
        askedWhileHeld =
            server.Requests("/data/f0.dat.7z") == 1 && server.Requests("/data/f1.dat.7z") == 1 &&
            server.Requests("/data/old.dat.7z") == 0 && server.Requests("/data/f2.dat.7z") == 0;
        server.ReleaseStalls();
    });
    Make().FormActivate();
    WaitIdle();
    releaser.join();

    EXPECT_TRUE(askedWhileHeld);
    for (const char* name : {"f0", "old", "f1", "f2", "f3"}) {
        const std::string path = std::string("data/") + name + ".dat";
        EXPECT_EQ(server.Requests("/" + path + ".7z"), 1) << name;
        EXPECT_FALSE(InGame(path + ".utmp")) << name;
    }
    EXPECT_EQ(Game("data/f0.dat"), "new 0");
    EXPECT_EQ(Game("data/old.dat"), "new old");
    EXPECT_EQ(Game("data/f3.dat"), "new 3");
    EXPECT_FALSE(InGame("data/later.dat"));
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    EXPECT_EQ(view.StatusText(), "");
}

TEST_F(LauncherTest, OnDemandCheckUsesTheListItFetchesAndEndsWithAllUpdated) {
    WriteFile(game / "data/later.dat", "old data");
    StartUp({{"data\\later.dat", "new data", 'n'}, {"boot.ini", "boot", 'c'}});
    EXPECT_EQ(Game("data/later.dat"), "old data");

    // The operator publishes again while the launcher is open: the first check brings the
    // newest file, not the one the list fetched at start-up named.
    WriteFile(game / "boot.ini", "changed locally");
    test::UpdateDirectory republished(updates.Path());
    republished.Add({"data\\later.dat", "newer data", 'n'});
    republished.Add({"boot.ini", "boot", 'c'});
    republished.WriteList();
    launcher->ImgBtn2Click();
    WaitIdle();

    EXPECT_EQ(Game("data/later.dat"), "newer data");
    EXPECT_EQ(Game("boot.ini"), "changed locally");
    EXPECT_EQ(view.StatusText(), kAllUpdatedStatus);
    EXPECT_TRUE(launcher->OnDemandFiles().empty());
    EXPECT_EQ(server.Requests("/updates.lst"), 2);
    EXPECT_EQ(server.Requests("/data/later.dat.7z"), 1);

    // A list that no longer names the file: nothing to do.
    test::UpdateDirectory(updates.Path()).WriteList();
    WriteFile(game / "data/later.dat", "old again");
    launcher->ImgBtn2Click();
    WaitIdle();
    EXPECT_EQ(Game("data/later.dat"), "old again");
    EXPECT_EQ(view.StatusText(), kAllUpdatedStatus);
}

// When the fresh list cannot be fetched, the check goes by the copy already on disk.
TEST_F(LauncherTest, OnDemandCheckWithoutTheServerUsesTheListOnDisk) {
    WriteFile(game / "data/later.dat", "old data");
    StartUp({{"data\\later.dat", "new data", 'n'}});
    server.SetFault("/updates.lst", Fault::Status(404));
    launcher->ImgBtn2Click();
    WaitIdle();

    EXPECT_EQ(Game("data/later.dat"), "new data");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{"Error while downloading " +
                                                        server.BaseUrl() + "updates.lst"});
    EXPECT_EQ(view.StatusText(), kAllUpdatedStatus);
}

TEST_F(LauncherTest, WithoutServerOrListTheStartUpReportsAndStartsNoRun) {
    WriteSettings("http://127.0.0.1:1/");
    Make().FormActivate();
    WaitIdle();

    EXPECT_EQ(view.Messages(),
              std::vector<std::string>{"Error while downloading http://127.0.0.1:1/updates.lst"});
    EXPECT_EQ(view.StatusText(), kListNotFoundStatus);
    EXPECT_TRUE(view.StartVisible());
    EXPECT_EQ(view.Count("SetCheckEnabled"), 1u);  // no run's begin step
    EXPECT_EQ(launcher->AutoCheck(), 1);
    EXPECT_TRUE(started.empty());
}

TEST_F(LauncherTest, WithoutServerAnOldListStartsAnEmptyStartUpRun) {
    WriteSettings("http://127.0.0.1:1/");
    WriteFile(game / "stale.txt", "old");
    published.Add({"stale.txt", "new", 'c'});
    published.WriteList();
    std::filesystem::copy_file(updates / "updates.lst", game / "updates.lst");

    Make().FormActivate();
    WaitIdle();

    EXPECT_EQ(Game("stale.txt"), "old");  // start-up entries come only from a fresh list
    EXPECT_EQ(view.StatusText(), "");
    EXPECT_EQ(launcher->AutoCheck(), 0);
    // After the list, after the self-update check, the run's begin and its finish.
    EXPECT_EQ(view.Count("SetCheckEnabled"), 4u);
}

TEST_F(LauncherTest, WithoutArchiveSupportTheStartUpStopsAndNothingElseWorks) {
    archiveSupport = false;
    WriteFile(game / "updates.lst", "[files]\r\nfcount=0\r\n");
    Make().FormActivate();

    EXPECT_EQ(view.Messages(), std::vector<std::string>{kNoArchiveSupportMessage});
    EXPECT_FALSE(launcher->Started());
    EXPECT_EQ(window.shaped, 0);
    EXPECT_TRUE(window.navigated.empty());
    EXPECT_EQ(view.StatusText(), "... Loading ...");
    launcher->ImgBtn2Click();
    launcher->FormActivate();
    EXPECT_EQ(server.TotalRequests(), 0);

    bool closed = false;
    launcher->FormClose([&] { closed = true; });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(InGame("updates.lst"));  // nothing is deleted by a launcher that never started
}

TEST_F(LauncherTest, ACheckWhileBusyStartsNothingAndTheCloseStopsTheRunInOrder) {
    WriteFile(game / "after.txt", "old");
    published.AddRawEntry("big.dat|12345|1000000|c");
    published.Add({"after.txt", "new", 'c'});
    published.WriteList();
    server.SetFault("/big.dat.7z", Fault::Stall(1000000, 4096));

    Make().FormActivate();
    ASSERT_TRUE(ui.PumpUntilFor([&] { return server.StallsReached() >= 1; }, 10s));
    launcher->ImgBtn2Click();  // busy: ignored
    EXPECT_EQ(launcher->AutoCheck(), 1);
    EXPECT_EQ(server.Requests("/updates.lst"), 1);

    std::vector<std::string> atClose;
    bool closed = false;
    launcher->FormClose([&] {
        closed = true;
        atClose = view.Calls();
        EXPECT_FALSE(InGame("updates.lst"));
        EXPECT_TRUE(launcher->StartupFiles().empty());
    });
    ASSERT_TRUE(closed);
    ASSERT_GE(atClose.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(atClose.end() - 6, atClose.end()),
              (std::vector<std::string>{"SetTotalProgress(0)", "SetFileProgress(0)",
                                        "SetStartVisible(true)", "SetCheckEnabled(true)",
                                        "RefreshWindow()", "SetStatusText()"}));
    EXPECT_FALSE(InGame("big.dat"));
    EXPECT_FALSE(InGame("big.dat.utmp"));
    EXPECT_EQ(Game("after.txt"), "old");
    EXPECT_EQ(server.Requests("/big.dat.7z"), 1);
    EXPECT_TRUE(view.Messages().empty());
}

TEST_F(LauncherTest, AFailedDownloadIsReportedAndTheRunGoesOn) {
    WriteFile(game / "gone.txt", "old");
    WriteFile(game / "next.txt", "old");
    published.Add({"gone.txt", "new", 'c'});
    published.Add({"next.txt", "new", 'c'});
    published.WriteList();
    std::filesystem::remove(published.ArchiveOf("gone.txt"));

    Make().FormActivate();
    WaitIdle();

    EXPECT_EQ(view.Messages(),
              std::vector<std::string>{"Error while downloading " + server.Url("gone.txt.7z")});
    EXPECT_EQ(server.Requests("/gone.txt.7z"), 4);
    EXPECT_EQ(Game("gone.txt"), "old");
    EXPECT_EQ(Game("next.txt"), "new");
    // The run's end says which file is still out of date, and the log why.
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: gone.txt");
    EXPECT_EQ(FailureLog(), std::vector<std::string>{
                                "could not update gone.txt: download failed: HTTP status 404"});
}

TEST_F(LauncherTest, AnOldDownloadGoesBeforeTheFileIsFetchedAgainEvenWhenTheFetchFails) {
    WriteFile(game / "data/gone.txt", "old");
    WriteFile(game / "data/gone.txt.utmp", "left by a killed run");
    WriteFile(game / "data/next.txt", "old");
    WriteFile(game / "data/next.txt.utmp", "left by a killed run");
    published.Add({"data\\gone.txt", "new", 'c'});
    published.Add({"data\\next.txt", "new", 'c'});
    published.WriteList();
    std::filesystem::remove(published.ArchiveOf("data\\gone.txt"));

    Make().FormActivate();
    WaitIdle();

    EXPECT_FALSE(InGame("data/gone.txt.utmp"));
    EXPECT_FALSE(InGame("data/next.txt.utmp"));
    EXPECT_EQ(Game("data/gone.txt"), "old");
    EXPECT_EQ(Game("data/next.txt"), "new");
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: data\\gone.txt");
}

// One damaged upload fails its own file; the entries after it are brought up to date.
TEST_F(LauncherTest, ADamagedArchiveInTheThirdOfFiveEntriesFailsOnlyThatFile) {
    for (int i = 1; i <= 5; ++i) {
        WriteFile(game / ("f" + std::to_string(i) + ".txt"), "old");
        published.Add({"f" + std::to_string(i) + ".txt", "new", 'n'});
    }
    published.WriteList();
    WriteFile(published.ArchiveOf("f3.txt"), "<html>not an archive</html>");
    Make().FormActivate();
    WaitIdle();
    launcher->ImgBtn2Click();
    WaitIdle();

    EXPECT_EQ(Game("f1.txt"), "new");
    EXPECT_EQ(Game("f2.txt"), "new");
    EXPECT_EQ(Game("f3.txt"), "old");
    EXPECT_TRUE(InGame("f3.txt.utmp"));  // the unreadable download stays for a look
    EXPECT_EQ(Game("f4.txt"), "new");
    EXPECT_EQ(Game("f5.txt"), "new");
    EXPECT_FALSE(InGame("f4.txt.utmp"));
    EXPECT_FALSE(InGame("f5.txt.utmp"));
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: f3.txt");
    ASSERT_EQ(FailureLog().size(), 1u);
    EXPECT_EQ(FailureLog()[0].rfind("could not update f3.txt: ", 0), 0u) << FailureLog()[0];
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_TRUE(view.StartVisible());

    // The next check fetches only what is still stale, replacing the old download first.
    published.Add({"f3.txt", "new", 'n'});
    launcher->ImgBtn2Click();
    WaitIdle();
    EXPECT_EQ(Game("f3.txt"), "new");
    EXPECT_EQ(server.Requests("/f4.txt.7z"), 1);
    EXPECT_FALSE(InGame("f3.txt.utmp"));
    // A run without failures ends as usual.
    EXPECT_EQ(view.StatusText(), kAllUpdatedStatus);
}

TEST_F(LauncherTest, AFileAnEarlierEntryBroughtSparesItsOwnArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "the update folder cannot hold two archives whose names differ in case only";
#endif
    for (const char* name : {"later.txt", "other.txt"}) {
        WriteFile(game / name, "old");
    }
    published.Add({"later.txt", "new later", 'c'});
    published.Add({"other.txt", "new other", 'c'});
    // The same file again, listed in other letters than the disk spells it. Its own archive
    // cannot be unpacked, so the run would fail if it were used: the file is compared again
    // once the first entry has brought it, and found up to date.
    published.Add({"LATER.TXT", "new later", 'c'});
    published.WriteList();
    WriteFile(published.ArchiveOf("LATER.TXT"), "<html>not an archive</html>");

    Make().FormActivate();
    WaitIdle();

    EXPECT_EQ(Game("later.txt"), "new later");
    EXPECT_EQ(Game("other.txt"), "new other");
    EXPECT_FALSE(InGame("LATER.TXT.utmp"));
    EXPECT_FALSE(InGame("later.txt.utmp"));
    EXPECT_EQ(view.StatusText(), "");
    EXPECT_EQ(FailureLog(), std::vector<std::string>{});
}

TEST_F(LauncherTest, APartKeptForAFileThatTurnsOutUpToDateIsRemoved) {
    WriteFile(game / "data/same.dat", "same");
    WriteFile(game / "data/same.dat.upart", "kept by a run that was stopped");
    WriteFile(game / "Other.TXT", "other");
    WriteFile(game / "other.txt.UPART", "kept in other letters");
    WriteFile(game / "data/stranger.upart", "no entry's part");
    WriteFile(game / "data/stale.dat", "old");
    StartUp({{"data\\same.dat", "same", 'c'},
             {"other.txt", "other", 'c'},
             {"data\\stale.dat", "new", 'c'}});

    EXPECT_FALSE(InGame("data/same.dat.upart"));
    EXPECT_FALSE(InGame("other.txt.UPART"));
    EXPECT_TRUE(InGame("data/stranger.upart"));
    EXPECT_EQ(Game("data/same.dat"), "same");
    EXPECT_EQ(Game("Other.TXT"), "other");
    EXPECT_EQ(Game("data/stale.dat"), "new");
    EXPECT_EQ(view.StatusText(), "");
}

// A run killed between naming a finished download (or its kept part) and renaming it leaves it
// under its commit name: the next run removes it, whether it fetches the file or finds it
// current; nobody else's hidden file goes.
TEST_F(LauncherTest, DownloadsCaughtWhileBeingNamedAreRemovedByTheNextRun) {
    WriteFile(game / "data/stale.dat", "old");
    WriteFile(game / "data/.stale.dat.utmp.vestrel-new", "a whole archive, never renamed");
    WriteFile(game / "data/.stale.dat.upart.vestrel-new", "a part, never renamed");
    WriteFile(game / "data/same.dat", "same");
    WriteFile(game / "data/.Same.dat.utmp.vestrel-new", "in other letters");
    WriteFile(game / "data/.other.vestrel-new", "not a download");
    StartUp({{"data\\stale.dat", "new", 'c'}, {"data\\same.dat", "same", 'c'}});

    EXPECT_EQ(Game("data/stale.dat"), "new");
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(game / "data")) {
        names.insert(Utf8FromPath(item.path().filename()));
    }
    EXPECT_EQ(names, (std::set<std::string>{".other.vestrel-new", "same.dat", "stale.dat"}));
}

TEST_F(LauncherTest, EntryEdgeCases) {
    // crc "0" stands for a missing or empty file: nothing to fetch.
    published.AddRawEntry("absent.txt|0|10|c");
    // An archive storing its file in other letters: written under the entry's name.
    {
        test::TempDir staging;
        WriteFile(staging / "PACK.TXT", "pack");
        test::MakeArchive(staging.Path(), updates / "dir/pack.txt.7z", {"PACK.TXT"});
        published.AddRawEntry("dir\\pack.txt|" + test::CrcTextOf("pack") + "|10|c");
    }
    // A leftover download from an earlier run is replaced.
    WriteFile(game / "left.txt.utmp", "garbage");
    published.Add({"left.txt", "left", 'c'});
    // Upper-case folder on disk serves the list's lower-case spelling.
    WriteFile(game / "System/Case.ini", "old");
    published.Add({"system\\case.ini", "new", 'c'});
    // ... and is found up to date when it is.
    WriteFile(game / "Data/Same.dat", "same");
    published.Add({"data\\same.dat", "same", 'c'});
    published.WriteList();

    Make().FormActivate();
    WaitIdle();

    EXPECT_FALSE(InGame("absent.txt"));
    EXPECT_EQ(server.Requests("/absent.txt.7z"), 0);
    EXPECT_EQ(Game("dir/pack.txt"), "pack");
    std::vector<std::string> packed;
    for (const auto& item : std::filesystem::directory_iterator(game / "dir")) {
        packed.push_back(Utf8FromPath(item.path().filename()));
    }
    EXPECT_EQ(packed, std::vector<std::string>{"pack.txt"});
    EXPECT_EQ(Game("left.txt"), "left");
    EXPECT_FALSE(InGame("left.txt.utmp"));
    EXPECT_EQ(Game("System/Case.ini"), "new");
    EXPECT_EQ(server.Requests("/data/same.dat.7z"), 0);
    // No folder in the list's spelling was made beside the disk's (where names differing in
    // case can both exist; on Windows "system" already names "System").
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(game.Path())) {
        names.insert(Utf8FromPath(item.path().filename()));
    }
    EXPECT_EQ(names.count("System"), 1u);
    EXPECT_EQ(names.count("system"), 0u);
    EXPECT_EQ(names.count("Data"), 1u);
    EXPECT_EQ(names.count("data"), 0u);
}

TEST_F(LauncherTest, AnItemInAMissingSubfolderFailsItsFileAfterTheFolderWasCreated) {
    test::TempDir staging;
    WriteFile(staging / "sub/inner.txt", "inner");
    test::MakeArchive(staging.Path(), updates / "deep/er/file.txt.7z", {"sub/inner.txt"});
    published.AddRawEntry("deep\\er\\file.txt|1|10|c");
    WriteFile(game / "after.txt", "old");
    published.Add({"after.txt", "new", 'c'});
    published.WriteList();

    Make().FormActivate();
    WaitIdle();

    EXPECT_TRUE(std::filesystem::is_directory(game / "deep/er"));
    EXPECT_FALSE(InGame("deep/er/sub"));
    EXPECT_EQ(Game("after.txt"), "new");
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: deep\\er\\file.txt");
}

TEST_F(LauncherTest, ASizeThatIsNotANumberEndsTheRun) {
    WriteFile(game / "a.txt", "old");
    published.AddRawEntry("a.txt|1|big|c");
    published.WriteList();
    Make().FormActivate();
    WaitIdle();
    EXPECT_EQ(server.Requests("/a.txt.7z"), 0);
    EXPECT_TRUE(view.StartVisible());
    EXPECT_EQ(launcher->AutoCheck(), 0);
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: a.txt");
}

TEST_F(LauncherTest, ACloseDuringTheStartUpListDownloadIsCarriedOutWhenItReturns) {
    server.SetFault("/updates.lst", Fault::Stall(100000, 100));
    bool closed = false;
    ui.SetPumpHook([&] {
        if (server.StallsReached() >= 1 && !launcher->StopRequested()) {
            launcher->FormClose([&] { closed = true; });
            EXPECT_FALSE(closed);  // deferred until the start-up step has returned
        }
    });
    Make().FormActivate();
    ui.SetPumpHook(nullptr);

    EXPECT_TRUE(closed);
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    EXPECT_FALSE(InGame("updates.lst"));
    EXPECT_EQ(view.Count("SetCheckEnabled"), 1u);  // no run started
}

}  // namespace
}  // namespace vestrel
