// The self-update check inside the start-up: when the list names another launcher
// executable, it is fetched, checked and handed to the update script; otherwise nothing runs.
#include "self_update.h"

#include <gtest/gtest.h>

#include <thread>

#include "errors.h"
#include "launcher_fixture.h"
#include "seven_zip.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LauncherTest;
using test::ReadFile;
using test::WriteFile;

TEST(IsPlainFileName, AcceptsOnlyNamesTheScriptCanCarryUnquoted) {
    // The empty name and the two folder names are refused, and so are blanks, separators and
    // characters with a meaning to a command shell, each in a name that would otherwise pass. A
    // single quote is accepted.
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"vestrel", true}, {"launcher.exe", true}, {"v-2_0.bin", true},    {"", false},
        {".", false},      {"..", false},          {"my launcher", false}, {"a\\b", false},
        {"a/b", false},    {"c:x", false},         {"a\"b", false},        {"a&b", false},
        {"100%", false},   {"a\tb", false},        {"a\nb", false},        {"a*b", false},
        {"a?b", false},    {"a<b", false},         {"a>b", false},         {"a|b", false},
        {"a^b", false},    {"a,b", false},         {"a;b", false},         {"a=b", false},
        {"a'b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "'" << c.name << "'";
    }
}

class SelfUpdateTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        // This text is the player's launcher: whether an update is due depends on its CRC against
        // the one in the list.
        WriteFile(game / "vestrel", "current launcher");
    }
    // Writes the list with what was set on published so far, so entries are added before the call.
    void Publish() { published.WriteList(); }
};

TEST_F(SelfUpdateTest, AnEmptySelfEntryDoesNothing) {
    Publish();
    Make().FormActivate();
    WaitIdle();
    // After the list, the check's own restore, the run's begin and its finish: never hidden.
    EXPECT_EQ(view.Calls("SetStartVisible"),
              (std::vector<std::string>{"SetStartVisible(true)", "SetStartVisible(true)",
                                        "SetStartVisible(false)", "SetStartVisible(true)"}));
    // State 1 is what a start ends with when no script was started; a completed hand-over leaves
    // 0.
    EXPECT_EQ(launcher->SelfUpdateState(), 1);
    EXPECT_TRUE(started.empty());
}

TEST_F(SelfUpdateTest, AMatchingLauncherIsNotFetched) {
    published.SetSelf("vestrel", "current launcher");
    Publish();
    Make().FormActivate();
    WaitIdle();

    EXPECT_EQ(server.Requests("/vestrel.7z"), 0);
    // Call 0 came with the list. Here the check hides the start button while it compares and then
    // gives it back, unlike with an empty entry, where call 1 already shows it.
    EXPECT_EQ(view.Calls("SetStartVisible")[1], "SetStartVisible(false)");
    EXPECT_EQ(view.Calls("SetStartVisible")[2], "SetStartVisible(true)");
    EXPECT_EQ(view.FileGauge().Maximum(),
              static_cast<int>(std::filesystem::file_size(updates / "vestrel.7z")));
    EXPECT_FALSE(view.NoticeShown());
    EXPECT_EQ(launcher->SelfUpdateState(), 1);
    EXPECT_TRUE(started.empty());
}

TEST_F(SelfUpdateTest, ANewLauncherIsUnpackedAndTheScriptStartedBeforeTheStartUpRun) {
    WriteFile(game / "a.txt", "old");
    published.Add({"a.txt", "new", 'c'});
    published.SetSelf("vestrel", "next launcher");
    Publish();
    Make().FormActivate();
    WaitIdle();

    EXPECT_TRUE(view.NoticeShown());
    EXPECT_EQ(ReadFile(game / "vestrel.New"), "next launcher");
    // The old launcher stays untouched: the new one lies beside it until the script swaps them.
    EXPECT_EQ(ReadFile(game / "vestrel"), "current launcher");
    EXPECT_FALSE(std::filesystem::exists(game / "vestrel.utmp"));
    ASSERT_EQ(started, std::vector<std::filesystem::path>{game / test::kUpdateScript});
    EXPECT_NE(ReadFile(game / test::kUpdateScript).find(test::kScriptSwap), std::string::npos);
    EXPECT_EQ(launcher->SelfUpdateState(), 0);
    EXPECT_EQ(ReadFile(game / "a.txt"), "new");  // the start-up run still ran
    EXPECT_TRUE(view.StartVisible());
}

// The player waits for a new launcher: the downloads begun while the list arrived give way to
// it (one that its server drips would otherwise hold the run), and the run fetches them again.
TEST_F(SelfUpdateTest, DownloadsBegunWhileTheListArrivedGiveWayToANewLauncher) {
    published.Add({"data\\missing.txt", "new", 'c'});
    published.SetSelf("vestrel", "next launcher");
    Publish();
    // The first request gets the dripping answer; the second, made by the run after the first
    // download was dropped, gets the whole archive.
    server.SetFaultSequence(
        "/data/missing.txt.7z",
        {test::Fault::Trickle(1000, 1, 100ms),
         test::Fault::Body(ReadFile(published.ArchiveOf("data\\missing.txt")))});
    // The list's end waits for the archive's first request, which is the download begun ahead.
    const std::string list = ReadFile(updates / "updates.lst");
    // Holding the list just before [self] lets the file entries arrive first, so a download is
    // under way before the launcher can know of its own update.
    server.SetFault("/updates.lst", test::Fault::Held(list, list.find("[self]")));
    // A thread of its own, because the test's thread is taken up by FormActivate and WaitIdle.
    // After 10 s it releases the list anyway, so a download that never starts fails the checks
    // instead of hanging the test.
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server.Requests("/data/missing.txt.7z") == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        server.ReleaseStalls();
    });
    Make().FormActivate();
    WaitIdle();
    releaser.join();

    EXPECT_EQ(ReadFile(game / "vestrel.New"), "next launcher");
    EXPECT_EQ(ReadFile(game / "data/missing.txt"), "new");
    EXPECT_EQ(server.Requests("/data/missing.txt.7z"), 2);
    EXPECT_EQ(view.StatusText(), "");
}

TEST_F(SelfUpdateTest, ADamagedOrMissingNewLauncherIsNeverSwappedIn) {
    const struct {
        const char* what;
        // The name inside the archive, where the launcher looks for vestrel.New: the first case
        // has it with the wrong content, the second lacks it.
        const char* storedName;
    } cases[] = {{"crc differs", "vestrel.New"}, {"no .New in the archive", "other.bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir staging;
        WriteFile(staging / c.storedName, "tampered launcher");
        std::filesystem::remove(updates / "vestrel.7z");
        test::MakeArchive(staging.Path(), updates / "vestrel.7z", {c.storedName});
        // The entry reads name, CRC and size. The CRC is of a text that neither the archive nor
        // the player's file holds, so a fetch is due and its result must fail.
        published.SetSelfEntry("vestrel|" + test::CrcTextOf("genuine launcher") + "|100");
        Publish();
        view.ClearCalls();
        started.clear();
        Make().FormActivate();
        WaitIdle();

        // One message and no exception: a launcher that fails its check is told to the player,
        // while the errors of ErrorsRestoreTheButtonsAndStartNoRun leave FormActivate.
        EXPECT_EQ(view.Messages(), std::vector<std::string>{kDamagedSelfUpdateMessage});
        EXPECT_FALSE(std::filesystem::exists(game / "vestrel.New"));
        EXPECT_FALSE(std::filesystem::exists(game / test::kUpdateScript));
        EXPECT_FALSE(std::filesystem::exists(game / "vestrel.utmp"));
        EXPECT_EQ(ReadFile(game / "vestrel"), "current launcher");
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(launcher->SelfUpdateState(), 1);
        launcher.reset();
    }
}

TEST_F(SelfUpdateTest, ANameBreakingTheRuleIsPassedOver) {
    published.SetSelfEntry("my launcher|1|100");
    Publish();
    Make().FormActivate();
    WaitIdle();
    EXPECT_EQ(server.Requests("/my launcher.7z"), 0);
    // The one request is for the list itself, so no archive was asked for under any name.
    EXPECT_EQ(server.TotalRequests(), 1);
    EXPECT_TRUE(view.StartVisible());
    EXPECT_TRUE(started.empty());
}

TEST_F(SelfUpdateTest, ErrorsRestoreTheButtonsAndStartNoRun) {
    // A null entry means a sound new launcher, so that only the blocked script fails. Otherwise
    // the text is put in the list as it stands: vestrel|100 has two pieces where three are needed.
    const struct {
        const char* what;
        const char* entry;
        bool badArchive;
        bool scriptBlocked;
    } cases[] = {
        {"too few pieces", "vestrel|100", false, false},
        {"size not a number", "vestrel|1|lots", false, false},
        {"unreadable archive", "vestrel|1|100", true, false},
        {"script cannot be written", nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(game / "a.txt", "old");
        if (c.entry != nullptr) {
            published.SetSelfEntry(c.entry);
        } else {
            published.SetSelf("vestrel", "next launcher");
        }
        if (c.badArchive) {
            WriteFile(updates / "vestrel.7z", "<html>oops</html>");
        }
        if (c.scriptBlocked) {
            // A folder standing at the script's path makes the writing of the file fail.
            std::filesystem::create_directories(game / test::kUpdateScript);
        }
        published.Add({"a.txt", "new", 'c'});
        Publish();
        view.ClearCalls();
        Make();
        EXPECT_THROW(launcher->FormActivate(), Error);
        // The exception ends FormActivate, not necessarily the work it began, so the test waits
        // before it looks.
        WaitIdle();

        EXPECT_TRUE(view.StartVisible());
        EXPECT_TRUE(view.CheckEnabled());
        EXPECT_EQ(ReadFile(game / "a.txt"), "old");  // no start-up run after the error
        EXPECT_EQ(launcher->AutoCheck(), 1);
        EXPECT_EQ(launcher->SelfUpdateState(), 1);
        EXPECT_TRUE(started.empty());
        launcher.reset();
        std::filesystem::remove_all(game / test::kUpdateScript);
    }
}

TEST_F(SelfUpdateTest, ACloseDuringTheDownloadUnpacksWritesAndStartsNothing) {
    published.SetSelf("vestrel", "next launcher");
    Publish();
    server.SetFault("/vestrel.7z", Fault::Stall(100000, 100));
    bool closed = false;
    ui.SetPumpHook([&] {
        // The hook runs again and again while FormActivate pumps; asking StopRequested keeps it to
        // one FormClose.
        if (server.StallsReached() >= 1 && !launcher->StopRequested()) {
            launcher->FormClose([&] { closed = true; });
        }
    });
    Make().FormActivate();
    // The hook refers to closed, a local, and must be gone before the test returns.
    ui.SetPumpHook(nullptr);

    EXPECT_TRUE(closed);
    EXPECT_FALSE(std::filesystem::exists(game / "vestrel.New"));
    EXPECT_FALSE(std::filesystem::exists(game / test::kUpdateScript));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(view.NoticeShown());
    EXPECT_TRUE(view.Messages().empty());
}

}  // namespace
}  // namespace vestrel
