// Patches end to end: the publisher makes them from its history, the launcher fetches and
// applies one instead of the archive, and whatever goes wrong with a patch (none for the
// player's version, missing, damaged, making another file, asking too much) ends in the archive
// in the same run, without a word to the player. Old launchers read a list with patches as
// before.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_fixture.h"
#include "minisign.h"
#include "patch_apply.h"
#include "patch_list.h"
#include "patch_maker.h"
#include "profile.h"
#include "publisher.h"
#include "seven_zip.h"
#include "sha256.h"
#include "signed_list.h"
#include "update_dir.h"
#include "update_list.h"

namespace vestrel {
namespace {

using test::ReadFile;
using test::ReplacePublishedList;
using test::WriteFile;

// A data pack of blocks, and its next version with a few blocks changed, one inserted and one
// removed, so that later offsets shift.
std::string Pack(int version) {
    std::string pack;
    for (int block = 0; block < 64; ++block) {
        // With block 10 gone, blocks 11 to 40 start 4,096 bytes earlier than in version 0. The
        // 3,000 bytes put in after block 40 leave the later blocks 1,096 earlier, so a later
        // version has 63 * 4,096 + 3,000 = 261,048 bytes against 262,144.
        if (version > 0 && block == 10) {
            continue;  // removed
        }
        // The block number is the seed, so an untouched block has the same bytes in each version
        // and a patch can copy it from the old file.
        std::string bytes = test::RandomBytes(4096, static_cast<unsigned>(block));
        // Blocks 3, 19, 35 and 51 change. The text is 8 characters for a one-digit version, as
        // long as what it replaces, so the block keeps its size; version 10 would make it one byte
        // longer.
        if (version > 0 && block % 16 == 3) {
            bytes.replace(100, 8, "changed" + std::to_string(version));
        }
        pack += bytes;
        // Seeds above 1000 lie clear of the block numbers 0 to 63, and each version inserts bytes
        // of its own.
        if (version > 0 && block == 40) {
            pack += test::RandomBytes(3000, 1000u + static_cast<unsigned>(version));  // inserted
        }
    }
    return pack;
}

class PatchTest : public test::LauncherTest {
public:
    // Open to the rows of cases below.
    using LauncherTest::game;
    using LauncherTest::server;
    using LauncherTest::updates;

    void SetUp() override {
        LauncherTest::SetUp();
        // The order matters: version 0 is published first so that the history holds a base, the
        // player's folder gets that same version, and only then does version 1 go out. result is
        // of the second publishing, the one that makes a patch.
        WriteFile(client / "data/pack.bin", Pack(0));
        WriteFile(client / "readme.txt", "first");
        PublishClient();
        WriteFile(game / "data/pack.bin", Pack(0));
        WriteFile(game / "readme.txt", "first");
        WriteFile(client / "data/pack.bin", Pack(1));
        result = PublishClient();
    }

    // How the tests publish the client: patches kept from up to bases versions.
    PublishOptions Options(unsigned bases = 3) {
        PublishOptions options;
        options.clientDir = client.Path();
        options.updateDir = updates.Path();
        options.historyDir = history.Path();
        options.startupGlobs = {"data"};
        options.patchLevel = 3;
        options.patchBases = bases;
        // key is looked at on each call, so a test that sets it must publish again to get a signed
        // list.
        if (key) {
            options.signingKey = *key;
        }
        return options;
    }

    PublishResult PublishClient() { return Publish(Options()); }

    // The patch the list offers for the pack, from the first version.
    PatchOffer Offer() {
        const auto index = PatchIndex::OfFile(updates / "updates.lst");
        std::vector<std::string> entries;
        LoadListEntries(updates / "updates.lst", 'c', entries);
        // EXPECT and not ASSERT, since a gtest ASSERT cannot stand in a function that returns a
        // value. The pack is the one entry of kind 'c', being the one file under the start-up glob
        // data.
        EXPECT_EQ(entries.size(), 1u);
        const FilePatches* patches = index->Find(entries.at(0));
        EXPECT_NE(patches, nullptr);
        return patches != nullptr && !patches->offers.empty() ? patches->offers[0] : PatchOffer{};
    }
    std::string PatchPath() { return "/" + PatchRelativePath("data/pack.bin", Offer()); }

    // Replaces the value of F1 in the list's section of patches.
    void RewritePatches(const std::string& value) {
        // The 14 skips the searched text itself: 9 characters of the section name, 2 of line end
        // and 3 of F1=. The value runs to the next line end, so the list must already hold the
        // section with F1 as its first line.
        std::string list = ReadFile(updates / "updates.lst");
        const auto start = list.find("[patches]\r\nF1=") + 14;
        list.replace(start, list.find("\r\n", start) - start, value);
        ReplacePublishedList(updates / "updates.lst", list);
    }

    void Run() {
        Make().FormActivate();
        WaitIdle();
    }

    void ExpectUpdatedQuietly() {
        EXPECT_EQ(Game("data/pack.bin"), Pack(1));
        EXPECT_EQ(view.Messages(), std::vector<std::string>{});
        EXPECT_EQ(view.StatusText(), "");
        EXPECT_FALSE(InGame("data/pack.bin.vpatch.upart"));
    }

    test::TempDir client;
    // Must lie outside the update folder: the publisher throws for a history inside it.
    test::TempDir history;
    std::optional<SecretKey> key;
    PublishResult result;
};

TEST_F(PatchTest, TheLauncherFetchesThePatchInsteadOfTheArchive) {
    EXPECT_EQ(result.patches, 1u);
    const PatchOffer offer = Offer();
    // The patch has to carry little more than the 3,000 inserted bytes and four changes of 8,
    // while random bytes hardly compress, so the archive stays near 261,000. A quarter of that
    // leaves wide room.
    EXPECT_LT(offer.size, std::filesystem::file_size(updates / "data/pack.bin.7z") / 4);
    Run();
    ExpectUpdatedQuietly();
    EXPECT_EQ(server.Requests(PatchPath()), 1);
    EXPECT_EQ(server.Requests("/data/pack.bin.7z"), 0);
}

TEST_F(PatchTest, AnyFailureOfThePatchFallsBackToTheArchive) {
    struct Case {
        const char* name;
        std::function<void(PatchTest&)> spoil;
        const char* why = nullptr;  // what the log says of the patch; null: none was offered
    };
    const Case cases[] = {
        {"the patch is missing",
         [](PatchTest& t) { t.server.SetFault(t.PatchPath(), test::Fault::Status(404)); },
         "HTTP status 404"},
        {"the patch is damaged (its hash differs)",
         [](PatchTest& t) {
             std::string bytes = ReadFile(t.updates / t.PatchPath().substr(1));
             // Flipping bits of one byte keeps the length, so the size cannot tell the damage and
             // the hash has to. The published file stays whole; just the server's answer changes.
             bytes[bytes.size() / 2] ^= 0x55;
             t.server.SetFault(t.PatchPath(), test::Fault::Body(bytes));
         },
         "SHA-256 differs"},
        {"the patch makes another file",
         [](PatchTest& t) {
             // A sound patch, listed with its own hash, that makes the third version.
             test::TempDir scratch;
             // Version 2 is as long as version 1, 261,048 bytes, so the size cannot give the wrong
             // result away and the check of the content has to.
             WriteFile(scratch / "old", Pack(0));
             WriteFile(scratch / "new", Pack(2));
             PendingFile out(scratch / "patch");
             ASSERT_TRUE(
                 MakePatch(scratch / "old", scratch / "new", out.Fd(), {.level = 3}, UINT64_MAX));
             out.Commit();
             const std::string bytes = ReadFile(scratch / "patch");
             // The real offer's other fields are kept, so the patch still counts as made for the
             // player's version. Size and hash are set before the path is asked for, since the
             // path comes from the offer.
             PatchOffer offer = t.Offer();
             offer.size = bytes.size();
             offer.sha256 = Sha256Of(bytes);
             WriteFile(t.updates / PatchRelativePath("data/pack.bin", offer), bytes);
             FilePatches patches{
                 .fileSize = Pack(1).size(), .fileSha256 = Sha256Of(Pack(1)), .offers = {offer}};
             t.RewritePatches(FilePatchesText(patches));
             WriteFile(t.client / "data/pack.bin", Pack(1));
         },
         "its CRC differs"},
        {"the list gives the patched file another size",
         [](PatchTest& t) {
             // One byte too many, with the hash and the offer left right, so the size is the only
             // thing in disagreement.
             FilePatches patches{.fileSize = Pack(1).size() + 1,
                                 .fileSha256 = Sha256Of(Pack(1)),
                                 .offers = {t.Offer()}};
             t.RewritePatches(FilePatchesText(patches));
         },
         "the list says"},
        {"the player's file is not the base any patch is made from",
         [](PatchTest& t) { WriteFile(t.game / "data/pack.bin", Pack(5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with version 1 in place, which would leave nothing to update.
        WriteFile(game / "data/pack.bin", Pack(0));
        server.ClearFaults();
        c.spoil(*this);
        // The server counts over all the cases, so the archive's one request is measured from
        // here.
        const int before = server.Requests("/data/pack.bin.7z");
        Run();
        ExpectUpdatedQuietly();
        EXPECT_EQ(server.Requests("/data/pack.bin.7z"), before + 1);
        const std::vector<std::string> log = Log();
        const bool told = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            // Both texts must be on the same line of the log. The null check comes first, because
            // find may not be given a null pointer.
            return c.why != nullptr && line.find("patch not used") != std::string::npos &&
                   line.find(c.why) != std::string::npos;
        });
        EXPECT_EQ(told, c.why != nullptr) << ::testing::PrintToString(log);
        server.ClearFaults();
        PublishClient();  // the list as it was
    }
}

TEST_F(PatchTest, ASignedLauncherChecksThePatchedFilesHash) {
    // SetUp published unsigned lists; publishing again with the key set gives the signed one.
    key = SecretKey::Generate();
    PublishClient();
    // The public key in the settings makes this a launcher that checks signatures, so they are
    // written before Run makes it.
    WriteFile(game / "updater.ini",
              "[main]\r\nNewsUrl=http://127.0.0.1:1/news.html\r\nUpdatesUrl=" + server.BaseUrl() +
                  "\r\nPublicKey=" + PublicKeyLine(key->Public()) + "\r\n");
    Run();
    ExpectUpdatedQuietly();
    EXPECT_EQ(server.Requests(PatchPath()), 1);
    EXPECT_EQ(server.Requests("/data/pack.bin.7z"), 0);
}

TEST_F(PatchTest, AnOldLauncherReadsTheListAsWithoutPatches) {
    key = SecretKey::Generate();
    PublishClient();
    const std::string list = ReadFile(updates / "updates.lst");
    // Without the section the two lists would be equal and the comparisons below would prove
    // nothing.
    ASSERT_NE(list.find("[patches]"), std::string::npos);
    // The same list as a publisher without patches writes it: the section left out.
    std::string plain = list;
    // The cut runs from the line end before [patches] to the line end before [signed], so one line
    // end stays between the neighbours. It relies on [signed] coming after [patches].
    const auto start = plain.find("\r\n[patches]");
    plain.erase(start, plain.find("\r\n[signed]") - start);
    test::TempDir scratch;
    WriteFile(scratch / "with.lst", list);
    WriteFile(scratch / "without.lst", plain);
    for (const char kind : {'c', 'n'}) {
        std::vector<std::string> with;
        std::vector<std::string> without;
        LoadListEntries(scratch / "with.lst", kind, with);
        LoadListEntries(scratch / "without.lst", kind, without);
        EXPECT_EQ(with, without);
        const auto signedWith = SignedList::Read(list);
        const auto signedWithout = SignedList::Read(plain);
        ASSERT_TRUE(signedWith && signedWithout);
        EXPECT_EQ(signedWith->Release(), signedWithout->Release());
        for (const std::string& entry : with) {
            ASSERT_NE(signedWith->FindFile(entry), nullptr);
            EXPECT_EQ(SignedFileText(*signedWith->FindFile(entry)),
                      SignedFileText(*signedWithout->FindFile(entry)));
        }
    }
    EXPECT_EQ(ProfileFile::Load(scratch / "with.lst").ReadString("self", "IAM", "-"),
              ProfileFile::Load(scratch / "without.lst").ReadString("self", "IAM", "-"));
}

TEST_F(PatchTest, PatchesFollowTheHistory) {
    // A third version: patches from both earlier ones; the one from the first left the list
    // when only one base is kept.
    WriteFile(client / "data/pack.bin", Pack(2));
    // The history holds versions 0 and 1, giving one patch from 0 to 2 and one from 1 to 2.
    EXPECT_EQ(PublishClient().patches, 2u);
    const PublishResult trimmed = Publish(Options(1));
    // patches counts what this publishing made: nothing new, as the patch from version 1 is kept
    // and the one from version 0 removed.
    EXPECT_EQ(trimmed.patches, 0u);
    EXPECT_EQ(trimmed.patchesKept, 1u);
    EXPECT_EQ(trimmed.patchesRemoved, 1u);
    const PublishResult off = Publish(Options(0));
    EXPECT_EQ(off.patchesRemoved, 1u);
    EXPECT_EQ(ReadFile(updates / "updates.lst").find("[patches]"), std::string::npos);
    // Leaving the list is not enough; the patch files themselves must be gone from the folder.
    for (const auto& item : std::filesystem::recursive_directory_iterator(updates.Path())) {
        EXPECT_NE(item.path().extension(), ".vpatch") << item.path();
    }
}

TEST_F(PatchTest, TheLauncherReplacesItselfByAPatch) {
    PublishOptions options = Options();
    options.selfName = "vestrel";
    // Two publishings are needed here too: version 3 becomes the base, the player has it, and
    // version 4 is then offered as a patch from it.
    WriteFile(client / "vestrel", Pack(3));
    Publish(options);
    WriteFile(game / "vestrel", Pack(3));
    WriteFile(client / "vestrel", Pack(4));
    Publish(options);
    const auto index = PatchIndex::OfFile(updates / "updates.lst");
    const std::string self =
        ProfileFile::Load(updates / "updates.lst").ReadString("self", "IAM", "");
    const FilePatches* patches = index->FindSelf(self);
    ASSERT_NE(patches, nullptr);
    Run();
    EXPECT_EQ(Game("vestrel.New"), Pack(4));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].filename(), test::kUpdateScript);
    EXPECT_EQ(server.Requests("/" + PatchRelativePath("vestrel", patches->offers.at(0))), 1);
    EXPECT_EQ(server.Requests("/vestrel.7z"), 0);
    EXPECT_FALSE(InGame("vestrel.vpatch.utmp"));
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
}

TEST_F(PatchTest, TheHistoryLiesBesideTheUpdateFolderAndNeverInIt) {
    PublishOptions options;
    options.clientDir = client.Path();
    options.updateDir = updates / "served";
    // A history inside the update folder: Publish must throw before it writes a list.
    options.historyDir = updates / "served/history";
    EXPECT_THROW(Publish(options), Error);
    EXPECT_FALSE(std::filesystem::exists(updates / "served/updates.lst"));
    // An empty history folder means the default: the update folder's own path with .history added,
    // so a sibling of served.
    options.historyDir.clear();
    Publish(options);
    EXPECT_TRUE(std::filesystem::exists(updates / "served.history/versions.lst"));
    // Only the large file has versions kept.
    EXPECT_EQ(ReadFile(updates / "served.history/versions.lst").find("readme.txt"),
              std::string::npos);
}

}  // namespace
}  // namespace vestrel
