// A launcher with a public key against a real server on 127.0.0.1 serving what the real
// publisher made and signed, and against what an attacker who controls that server can serve
// instead: each row ends with its message, nothing installed from it, and START still there.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "crc.h"
#include "launcher_fixture.h"
#include "publisher.h"
#include "run_command.h"
#include "seven_zip.h"
#include "sha256.h"
#include "update_dir.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;

using test::ReadFile;
using test::ReplacePublishedList;
using test::WriteFile;

class SignedLauncherTest : public test::LauncherTest {
public:
    // Open to the attack rows below.
    using LauncherTest::game;
    using LauncherTest::releases;
    using LauncherTest::server;
    using LauncherTest::updates;

    void SetUp() override {
        WriteFile(client / "vestrel", "new launcher");
        WriteFile(client / "system/l2.ini", "new settings");
        WriteFile(client / "data/same.dat", "unchanged data");
        WriteFile(game / "vestrel", "old launcher");
        WriteFile(game / "system/l2.ini", "old settings");
        WriteFile(game / "data/same.dat", "unchanged data");
        UseKey(PublicKeyLine(key.Public()));
    }

    void UseKey(const std::string& line, const std::string& more = "") {
        WriteFile(game / "updater.ini",
                  "[main]\r\nNewsUrl=http://127.0.0.1:1/news.html\r\n"
                  "UpdatesUrl=" +
                      server.BaseUrl() + "\r\nPublicKey=" + line + "\r\n" + more);
    }

    // The channel the publisher names by default: the update folder's name.
    std::string Channel() const { return updates.Path().filename().string(); }

    PublishResult PublishClient(std::optional<std::int64_t> expires = std::nullopt,
                                bool sign = true) {
        PublishOptions options;
        options.clientDir = client.Path();
        options.updateDir = updates.Path();
        options.startupGlobs = {"system", "data"};
        options.selfName = "vestrel";
        if (sign) {
            options.signingKey = key;
        }
        options.expires = expires;
        return Publish(options);
    }

    void Run() {
        Make().FormActivate();
        WaitIdle();
    }

    // Every file of the game folder but the list, with its content.
    std::map<std::string, std::string> GameTree() {
        std::map<std::string, std::string> tree;
        for (const auto& item : std::filesystem::recursive_directory_iterator(game.Path())) {
            const std::string relative = item.path().lexically_relative(game.Path()).string();
            if (item.is_regular_file() && relative != "updates.lst") {
                tree[relative] = ReadFile(item.path());
            }
        }
        return tree;
    }

    std::string Url(const std::string& path) { return server.BaseUrl() + path; }
    std::filesystem::path Served(const std::string& path) { return updates / path; }

    test::TempDir client;
    SecretKey key = SecretKey::Generate();
};

TEST_F(SignedLauncherTest, ASignedReleaseIsInstalledAndItsNumberKept) {
    PublishClient();
    Run();
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(Game("vestrel.New"), "new launcher");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].filename(), test::kUpdateScript);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    EXPECT_EQ(view.StatusText(), "");
    // Kept for the key and the channel, whatever the address.
    EXPECT_EQ(releases->Highest(ReleaseIdentity(key.Public(), updates.Path().filename().string())),
              1u);
    EXPECT_FALSE(releases->Highest(server.BaseUrl()));
    EXPECT_FALSE(InGame("updates.lst.minisig"));
}

// Nothing of a signed list is used before its signature has been checked: while its first
// lines are in and the rest is held, the connections open (the run will need them) but no
// archive is asked for, not even that of a missing file.
TEST_F(SignedLauncherTest, NoDownloadBeginsBeforeTheWholeListIsChecked) {
    WriteFile(client / "data/new.dat", "a new file");
    PublishClient();
    const std::string list = ReadFile(Served("updates.lst"));
    std::filesystem::remove(Served("updates.lst.gz"));
    server.SetFault("/updates.lst", test::Fault::Held(list, list.find("[signed]")));
    int archivesWhileHeld = -1;
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server.HeadRequests() < 8 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        archivesWhileHeld = server.TotalRequests() - 1;  // all but the list
        server.ReleaseStalls();
    });
    Run();
    releaser.join();
    EXPECT_EQ(archivesWhileHeld, 0);
    EXPECT_EQ(Game("data/new.dat"), "a new file");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
}

TEST_F(SignedLauncherTest, AListSignedByTheMinisignToolIsAccepted) {
#ifdef _WIN32
    GTEST_SKIP() << "the minisign tool runs on Linux only here";
#endif
    PublishClient(std::nullopt, /*sign=*/false);
    const test::TempDir keys;
    WriteFile(keys / "secret.key", SecretKeyFileText(key, ""));
    const auto signedByTool = test::RunCommand(
        updates.Path(),
        {"minisign", "-S", "-s", (keys / "secret.key").string(), "-m", "updates.lst"});
    ASSERT_EQ(signedByTool.exitCode, 0) << signedByTool.output;
    Run();
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
}

struct Attack {
    const char* name;
    // Changes what the server serves after an honest signed publication (and makes the game
    // folder current in what the attack does not aim at, so nothing else is fetched).
    std::function<void(SignedLauncherTest&)> tamper;
    // The list's refusal ("is damaged"), the status line then says so and no archive is asked
    // for; or, with an empty reason, the archive whose download fails on every attempt.
    std::string reason;
    std::string archive;
};

void AimAtTheLauncher(SignedLauncherTest& t) {
    WriteFile(t.game / "system/l2.ini", "new settings");
}
void AimAtAGameFile(SignedLauncherTest& t) {
    WriteFile(t.game / "vestrel", "new launcher");
}

class SignedAttackTest : public SignedLauncherTest, public ::testing::WithParamInterface<Attack> {};

// A well-formed archive holding other bytes, as an attacker would serve.
std::string OtherArchive(const std::string& member, const std::string& bytes) {
    test::TempDir source;
    WriteFile(source / member, bytes);
    const auto archive = source / "made.7z";
    test::MakeArchive(source.Path(), archive, {member});
    return ReadFile(archive);
}

const Attack kAttacks[] = {
    {"ArbitraryLauncher",
     [](SignedLauncherTest& t) {
         AimAtTheLauncher(t);
         WriteFile(t.Served("vestrel.7z"), OtherArchive("vestrel.New", "evil launcher"));
     },
     "", "vestrel.7z"},
    {"ArbitraryLauncherNamedInTheList",
     [](SignedLauncherTest& t) {
         AimAtTheLauncher(t);
         WriteFile(t.Served("vestrel.7z"), OtherArchive("vestrel.New", "evil launcher"));
         std::string list = ReadFile(t.Served("updates.lst"));
         const auto at = list.find("IAM=vestrel|") + 12;
         list.replace(at, list.find('|', at) - at, CrcText(0x12345678));
         ReplacePublishedList(t.Served("updates.lst"), list);
     },
     "is damaged", ""},
    {"ArbitraryGameFile",
     [](SignedLauncherTest& t) {
         AimAtAGameFile(t);
         WriteFile(t.Served("system/l2.ini.7z"), OtherArchive("l2.ini", "evil settings"));
     },
     "", "system/l2.ini.7z"},
    {"UnsignedListWithAKeySet",
     [](SignedLauncherTest& t) { std::filesystem::remove(t.Served("updates.lst.minisig")); },
     "is not signed", ""},
    {"SignatureByAnotherKey",
     [](SignedLauncherTest& t) {
         WriteFile(t.Served("updates.lst.minisig"),
                   SignMessage(SecretKey::Generate(), ReadFile(t.Served("updates.lst")), "x"));
     },
     "is signed by another key", ""},
    {"SignatureOverOtherBytes",
     [](SignedLauncherTest& t) {
         WriteFile(t.Served("updates.lst.minisig"), SignMessage(t.key, "other bytes", "x"));
     },
     "is damaged", ""},
    {"TruncatedSignature",
     [](SignedLauncherTest& t) {
         const std::string signature = ReadFile(t.Served("updates.lst.minisig"));
         WriteFile(t.Served("updates.lst.minisig"), signature.substr(0, signature.size() - 40));
     },
     "is damaged", ""},
    // The floor is kept for the key and the channel: the address a list comes from does not
    // matter, and one kept under the address by launchers before channels still holds.
    {"RollbackToAnOlderSignedRelease",
     [](SignedLauncherTest& t) {
         t.releases->Accept(ReleaseIdentity(t.key.Public(), t.Channel()), 2);
     },
     "is older than the release already installed", ""},
    {"RollbackBelowAFloorKeptByAddress",
     [](SignedLauncherTest& t) { t.releases->Accept(t.server.BaseUrl(), 2); },
     "is older than the release already installed", ""},
    // The same key signs another platform's update directory: genuine, but not this channel.
    {"AnotherChannelOfTheSameKey",
     [](SignedLauncherTest& t) {
         t.UseKey(PublicKeyLine(t.key.Public()), "Channel=" + t.Channel() + "-windows\r\n");
     },
     "is signed for another channel than this launcher's", ""},
    {"ExpiredList",
     [](SignedLauncherTest& t) {
         t.PublishClient(static_cast<std::int64_t>(std::time(nullptr)) - 10);
     },
     "has expired", ""},
    {"ArchiveFromAnotherRelease",
     [](SignedLauncherTest& t) {
         AimAtAGameFile(t);
         const std::string older = ReadFile(t.Served("system/l2.ini.7z"));
         WriteFile(t.client / "system/l2.ini", "newer settings");
         t.PublishClient();
         WriteFile(t.Served("system/l2.ini.7z"), older);
     },
     "", "system/l2.ini.7z"},
    {"ArchiveLongerThanSigned",
     [](SignedLauncherTest& t) {
         AimAtAGameFile(t);
         WriteFile(t.Served("system/l2.ini.7z"),
                   ReadFile(t.Served("system/l2.ini.7z")) + std::string(4096, 'x'));
     },
     "", "system/l2.ini.7z"},
};

TEST_P(SignedAttackTest, EndsWithItsMessageAndInstallsNothingFromIt) {
    const Attack& attack = GetParam();
    PublishClient();
    attack.tamper(*this);
    const auto before = GameTree();
    Run();

    const std::vector<std::string> messages = view.Messages();
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    if (!attack.reason.empty()) {
        EXPECT_EQ(
            messages[0].rfind("The update list " + Url("updates.lst") + " " + attack.reason, 0), 0u)
            << messages[0];
        EXPECT_NE(messages[0].find("you can still start the game"), std::string::npos);
        EXPECT_EQ(view.StatusText(), kRefusedStatus);
        EXPECT_EQ(server.Requests("/system/l2.ini.7z"), 0);
        EXPECT_EQ(server.Requests("/vestrel.7z"), 0);
        EXPECT_FALSE(InGame("updates.lst"));
    } else {
        EXPECT_EQ(messages[0], "Error while downloading " + Url(attack.archive));
        EXPECT_EQ(server.Requests("/" + attack.archive), 4);  // each attempt refused
    }
    EXPECT_EQ(GameTree(), before);
    EXPECT_EQ(started, std::vector<std::filesystem::path>{});
    EXPECT_TRUE(view.StartVisible());
    EXPECT_TRUE(view.CheckEnabled());
}

INSTANTIATE_TEST_SUITE_P(Attacks, SignedAttackTest, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedLauncherTest, ItsOwnChannelIsInstalledAndTheFloorFollowsTheChannel) {
    UseKey(PublicKeyLine(key.Public()), "Channel=" + Channel() + "\r\n");
    // A floor far ahead for another channel of the same key does not hold this one back.
    releases->Accept(ReleaseIdentity(key.Public(), Channel() + "-windows"), 40);
    PublishClient();
    Run();
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    EXPECT_EQ(releases->Highest(ReleaseIdentity(key.Public(), Channel())), 1u);
    EXPECT_EQ(releases->Highest(ReleaseIdentity(key.Public(), Channel() + "-windows")), 40u);
}

// Without a record that can be kept, the floor still holds for as long as the launcher runs,
// and the log says that the next start cannot have it.
TEST_F(SignedLauncherTest, AFloorThatCannotBeRecordedHoldsUntilTheLauncherCloses) {
    WriteFile(config / "in-the-way", "a file where the folder should be");
    releases = std::make_shared<FileReleaseStore>(config / "in-the-way/releases.ini");
    PublishClient();
    const std::string first = ReadFile(updates / "updates.lst");
    const std::string firstSignature = ReadFile(updates / "updates.lst.minisig");
    WriteFile(client / "system/l2.ini", "newer settings");
    PublishClient();
    Run();
    EXPECT_EQ(Game("system/l2.ini"), "newer settings");
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
    EXPECT_EQ(log[0].rfind("release 2 cannot be recorded as accepted (", 0), 0u) << log[0];

    ReplacePublishedList(updates / "updates.lst", first);
    WriteFile(updates / "updates.lst.minisig", firstSignature);
    launcher->ImgBtn2Click();
    WaitIdle();
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_NE(view.Messages()[0].find("is older than the release already installed"),
              std::string::npos);
    EXPECT_EQ(Game("system/l2.ini"), "newer settings");
}

// A launcher without a key says at every start that what it installs is unchecked; with one it
// has nothing to say.
TEST_F(SignedLauncherTest, AnUnsignedChannelIsNamedInTheLogAtEveryStart) {
    PublishClient(std::nullopt, /*sign=*/false);
    WriteFile(game / "updater.ini", "[main]\r\nUpdatesUrl=" + server.BaseUrl() + "\r\n");
    Run();
    EXPECT_EQ(Log(), std::vector<std::string>{
                         "the update channel " + server.BaseUrl() +
                         " is unsigned: its files are installed without a check of who published "
                         "them (a PublicKey setting makes the launcher require signed releases)"});
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    launcher.reset();
    UseKey(PublicKeyLine(key.Public()));
    PublishClient();
    Run();
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(SignedLauncherTest, AnUnpackedFileLargerThanSignedFailsItsExtraction) {
    PublishClient();
    // The publisher's own facts, but a smaller file size signed for the settings file: the
    // archive is the signed one, its item is larger than signed.
    WriteFile(game / "vestrel", "new launcher");
    std::string list = ReadFile(updates / "updates.lst");
    const auto entry = list.find("=system\\l2.ini|");
    const std::string key =
        list.substr(list.rfind("\r\n", entry) + 2, entry - list.rfind("\r\n", entry) - 2);
    const auto at = list.find("\r\n" + key + "=", list.find("[signed]")) + 2;
    const auto end = list.find("\r\n", at);
    const std::string line = list.substr(at, end - at);
    ASSERT_EQ(line.substr(line.rfind('|')), "|12") << line;
    list.replace(at, end - at, line.substr(0, line.rfind('|') + 1) + "11");
    ReplacePublishedList(updates / "updates.lst", list);
    WriteFile(updates / "updates.lst.minisig", SignMessage(this->key, list, "x"));

    Run();
    EXPECT_EQ(Game("system/l2.ini"), "old settings");
    EXPECT_EQ(server.Requests("/system/l2.ini.7z"), 1);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});  // a run's error ends it quietly
}

TEST_F(SignedLauncherTest, AnOnDemandCheckRefusesAFreshListThatFails) {
    WriteFile(client / "later.dat", "later");
    PublishClient();
    Run();
    ASSERT_EQ(view.Messages(), std::vector<std::string>{});
    std::filesystem::remove(updates / "updates.lst.minisig");
    launcher->ImgBtn2Click();
    WaitIdle();
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_NE(view.Messages()[0].find("is not signed"), std::string::npos);
    EXPECT_EQ(view.StatusText(), kRefusedStatus);
    EXPECT_FALSE(InGame("later.dat"));
    EXPECT_EQ(server.Requests("/later.dat.7z"), 0);
}

TEST_F(SignedLauncherTest, AKeySettingThatIsNoKeyRefusesEveryList) {
    UseKey("RWQnot-a-key");
    PublishClient();
    Run();
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_NE(view.Messages()[0].find("PublicKey setting is not a valid public key"),
              std::string::npos);
    EXPECT_EQ(Game("system/l2.ini"), "old settings");
    EXPECT_EQ(view.StatusText(), kRefusedStatus);
}

// A part of a signed archive that a run before kept (under its own name, with the server's
// validator at its end) is read back through the hash before the rest is asked for: a sound
// part is continued and the archive installed; a damaged one fails the attempt, whatever the
// server sends after it, and the next attempt fetches the archive whole.
class KeptSignedPart : public SignedLauncherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptSignedPart, IsHashedWithTheRest) {
    const bool damaged = GetParam();
    PublishClient();
    AimAtAGameFile(*this);
    const std::string archive = ReadFile(Served("system/l2.ini.7z"));
    std::string part = archive.substr(0, archive.size() / 2);
    if (damaged) {
        part[part.size() / 2] ^= 0x20;
    }
    const std::string validator = "\"v1\"";
    part += validator + std::string{static_cast<char>(validator.size()), 0, 0, 0} + "VSTPART1";
    WriteFile(game / "system/l2.ini.upart", part);

    Run();
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    EXPECT_EQ(view.StatusText(), "");
    EXPECT_FALSE(InGame("system/l2.ini.upart"));
    EXPECT_EQ(server.Requests("/system/l2.ini.7z"), damaged ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(, KeptSignedPart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Damaged" : "Sound"; });

// With a key, the kept list is checked again exactly as a fresh one: left as it was it is used
// on a 304 (list and signature), tampered with it is refused quietly, deleted and fetched whole.
TEST_F(SignedLauncherTest, AKeptListIsCheckedAgainAndATamperedOneFetchedWhole) {
    server.SetValidators(true);
    PublishClient();
    Run();
    ASSERT_EQ(Game("system/l2.ini"), "new settings");
    auto startAgain = [&] {
        launcher->FormClose({});
        launcher.reset();
        server.ResetCounts();
        WriteFile(game / "system/l2.ini", "old settings");
        Run();
    };

    startAgain();
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    EXPECT_EQ(server.Requests("/updates.lst.minisig"), 1);
    EXPECT_NE(server.LastRequestHeader("/updates.lst.minisig", "if-none-match"), "");
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});

    // What an intruder on the player's machine would change: a file of the kept list.
    int tampered = 0;
    for (const auto& item : std::filesystem::directory_iterator(config / "lists")) {
        std::string bytes = ReadFile(item.path());
        if (bytes.find("[files]") != std::string::npos) {
            // The header's four lines stay, the hash made anew over the changed body: only the
            // signature can tell.
            std::size_t bodyStart = 0;
            for (int line = 0; line < 4; ++line) {
                bodyStart = bytes.find('\n', bodyStart) + 1;
            }
            const std::size_t hashStart = bytes.rfind('\n', bodyStart - 2) + 1;
            const std::string body = bytes.substr(bodyStart) + "\r\n; one more line\r\n";
            WriteFile(item.path(),
                      bytes.substr(0, hashStart) + ToHex(Sha256Of(body)) + "\n" + body);
            ++tampered;
        }
    }
    ASSERT_EQ(tampered, 1);
    startAgain();
    // The conditional request, then the whole list and its signature.
    EXPECT_EQ(server.Requests("/updates.lst"), 2);
    EXPECT_EQ(server.Requests("/updates.lst.minisig"), 2);
    EXPECT_EQ(Game("system/l2.ini"), "new settings");
    EXPECT_EQ(Game("updates.lst"), ReadFile(Served("updates.lst")));
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    bool logged = false;
    for (const std::string& line : Log()) {
        logged = logged || line.find("was refused") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vestrel
