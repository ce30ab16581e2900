// The signed section of a published list, the old reading of a signed list and the check of a
// fetched list.
#include "signed_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "errors.h"
#include "profile.h"
#include "publisher.h"
#include "release_store.h"
#include "temp_dir.h"
#include "update_list.h"

namespace vestrel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Whole seconds since the Unix epoch, read anew on each call, so two calls within one test may
// differ. Comparisons against a moment taken earlier need a margin for that.
std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The check of a launcher whose floor is highest for every channel, with the given channel.
ListVerdict Check(const PublicKey& key, const std::string& list,
                  const std::optional<std::string>& signature, std::optional<std::uint64_t> highest,
                  std::int64_t now, std::string_view channel = "") {
    // The lambda ignores the channel it is asked about and hands back the same floor each time.
    // With nullopt there is no floor, so no release counts as too old; the channel test passes its
    // own function instead, because there the name matters.
    return CheckSignedList(
        key, list, signature, channel, [highest](const std::string&) { return highest; }, now);
}

// Publishes a small client folder into an update folder, with both folders and the key made anew
// for each test, since GoogleTest builds a fresh fixture object every time. Release numbers
// therefore start at 1 in each test. A second publish in the same test replaces the list and its
// signature, so a test that needs the earlier pair must copy both first.
class PublishedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The four files differ on purpose: this one falls under the startup glob, the map is
        // large, the readme is empty, and the last is the launcher itself, which is listed under
        // [self] and not among the file entries.
        WriteFile(client / "system/l2.ini", "settings");
        WriteFile(client / "maps/harbor.map", std::string(100000, 'm'));
        WriteFile(client / "readme.txt", "");
        WriteFile(client / "vestrel", "launcher bytes");
    }

    // With no arguments the list carries no expiry and takes its channel from the update folder's
    // name. The result holds the release number just given out.
    PublishResult Publish(std::optional<std::int64_t> expires = std::nullopt,
                          const std::string& channel = "") {
        PublishOptions options;
        options.clientDir = client.Path();
        options.updateDir = updates.Path();
        options.startupGlobs = {"system"};
        options.selfName = "vestrel";
        options.signingKey = key;
        options.expires = expires;
        options.channel = channel;
        // The namespace must be spelled out: inside the class a bare Publish finds this member,
        // which hides the free function.
        return vestrel::Publish(options);
    }

    // Reads the disk on each call, so it gives the list of the latest publish. The same goes for
    // the signature below.
    std::string List() { return ReadFile(updates / "updates.lst"); }
    std::string Signature() { return ReadFile(updates / "updates.lst.minisig"); }

    TempDir client;
    TempDir updates;
    SecretKey key = SecretKey::Generate();
};

// Follows each entry of the list back to its archive and its source file, and compares what was
// signed with what really lies there.
TEST_F(PublishedListTest, EveryArchiveIsSignedWithItsSizeHashAndFileSize) {
    const auto release = Publish().release;
    EXPECT_EQ(release, 1u);
    const std::string list = List();
    const auto check = Check(key.Public(), list, Signature(), std::nullopt, Now());
    // This has to be an ASSERT, because the lines after it dereference check.list.
    ASSERT_EQ(check.refusal, ListRefusal::None);
    EXPECT_EQ(check.list->Release(), 1u);
    EXPECT_FALSE(check.list->Expires());

    std::vector<std::string> entries;
    // Both loads append to the same vector, so it ends up with the entries of both kinds: the ini,
    // the map and the readme make 3.
    LoadListEntries(updates / "updates.lst", 'c', entries);
    LoadListEntries(updates / "updates.lst", 'n', entries);
    ASSERT_EQ(entries.size(), 3u);
    for (const std::string& entry : entries) {
        const SignedFile* file = check.list->FindFile(entry);
        ASSERT_NE(file, nullptr) << entry;
        // Pieces come last first, so for "maps\harbor.map|crc|size|n" index 0 is the kind and
        // index 3 is the path.
        const std::string path = SplitFromEnd(entry, "|")[3];
        // The list writes paths with backslashes, while the file on disk needs slashes:
        // maps\harbor.map is looked for as maps/harbor.map.7z.
        const std::string archive = ReadFile(updates / (ReplaceAll(path, "\\", "/") + ".7z"));
        EXPECT_EQ(file->archiveSize, archive.size()) << entry;
        EXPECT_EQ(file->sha256, Sha256Of(archive)) << entry;
        // For readme.txt this expects 0, so an empty file must still have a signed line, with a
        // file size of zero.
        EXPECT_EQ(file->fileSize, ReadFile(client / ReplaceAll(path, "\\", "/")).size()) << entry;
    }
    const std::string self = ProfileFile::FromBytes(list).ReadString("self", "IAM", "");
    const SignedFile* launcher = check.list->FindSelf(self);
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->sha256, Sha256Of(ReadFile(updates / "vestrel.7z")));
    // "launcher bytes" is 14 characters long.
    EXPECT_EQ(launcher->fileSize, 14u);
    // A lookup goes by the whole entry text and not by the path alone. The path here is a
    // published one, but the crc and size are made up, so nothing may be found; the launcher's
    // entry below follows the same rule.
    EXPECT_EQ(check.list->FindFile("maps\\harbor.map|1|2|n"), nullptr);
    EXPECT_EQ(check.list->FindSelf("vestrel|1|2"), nullptr);
}

// Cuts the signed section off and loads both lists the old way. A reader that knows nothing of the
// section must see no difference.
TEST_F(PublishedListTest, TheOldReadingOfASignedListGivesExactlyTheUnsignedEntries) {
    Publish();
    const std::string list = List();
    const std::string unsignedList = list.substr(0, list.find("\r\n[signed]"));
    // Were the section absent, find would give npos and substr would return the whole list. The
    // comparisons below would then hold without proving anything, so the test stops here.
    ASSERT_NE(unsignedList, list);
    // The copy lies beside the client folder and not in it, which is why the test removes it by
    // hand at the end.
    WriteFile(client / "../unsigned.lst", unsignedList);
    const auto unsignedFile = client.Path() / "../unsigned.lst";
    for (const char kind : {'c', 'n'}) {
        std::vector<std::string> fromSigned;
        std::vector<std::string> fromUnsigned;
        LoadListEntries(updates / "updates.lst", kind, fromSigned);
        LoadListEntries(unsignedFile, kind, fromUnsigned);
        EXPECT_EQ(fromSigned, fromUnsigned) << kind;
        // Two empty vectors would be equal as well, so each kind must have at least one entry.
        EXPECT_FALSE(fromSigned.empty());
    }
    EXPECT_EQ(ProfileFile::FromBytes(list).ReadString("self", "IAM", ""),
              ProfileFile::FromBytes(unsignedList).ReadString("self", "IAM", ""));
    std::filesystem::remove(unsignedFile);
}

TEST_F(PublishedListTest, ReleasesGrowAndTheExpiryIsSigned) {
    EXPECT_EQ(Publish().release, 1u);
    EXPECT_EQ(Publish().release, 2u);
    const auto third = Publish(Now() + 3600);
    EXPECT_EQ(third.release, 3u);
    // The floor is 2 and the list is release 3, so a newer release passes the check.
    const auto check = Check(key.Public(), List(), Signature(), 2, Now());
    ASSERT_EQ(check.refusal, ListRefusal::None);
    EXPECT_EQ(check.list->Release(), 3u);
    // The expected time is computed from a later reading of the clock than the one that was
    // signed, hence the margin of 5 seconds.
    EXPECT_NEAR(static_cast<double>(*check.list->Expires()), static_cast<double>(Now() + 3600), 5);
}

// The first publish signs and the second has no key. The signature left from the first would not
// fit the new list's bytes, so it has to be gone afterwards.
TEST_F(PublishedListTest, WithoutAKeyTheListKeepsItsSectionAndAnOldSignatureGoes) {
    Publish();
    ASSERT_TRUE(std::filesystem::exists(updates / "updates.lst.minisig"));
    PublishOptions options;
    options.clientDir = client.Path();
    options.updateDir = updates.Path();
    vestrel::Publish(options);
    EXPECT_FALSE(std::filesystem::exists(updates / "updates.lst.minisig"));
    // The tool (or our signer) can sign it afterwards, away from the server.
    const std::string list = List();
    // Read is given only the list and no key, so the section can be read before anyone has signed
    // it.
    EXPECT_TRUE(SignedList::Read(list));
    EXPECT_EQ(Check(key.Public(), list, SignMessage(key, list, "offline"), 1, Now()).refusal,
              ListRefusal::None);
}

// Starts from two genuine releases signed with the same key and spoils one thing per case, so that
// each refusal has a single cause.
TEST_F(PublishedListTest, WhatTheCheckOfAFetchedListRefuses) {
    // The comma runs Publish first and then yields List(), which lets the string be const. This is
    // release 1, without an expiry.
    const std::string older = (Publish(), List());
    const std::string olderSignature = Signature();
    // Release 2 expires in 60 seconds. The case set at Now() + 61 is therefore past it, while the
    // others count on the table being built within that minute.
    Publish(Now() + 60);
    const std::string list = List();
    const std::string signature = Signature();
    const SecretKey other = SecretKey::Generate();

    const std::string withoutSection = list.substr(0, list.find("\r\n[signed]"));
    // The signed line of F1 taken out, the entry itself left.
    std::string entryDropped = list;
    // F1 also names the entry itself in [files], so the search starts at [signed]. The line break
    // in front ties the match to the start of a line.
    const std::size_t signedF1 = list.find("\r\nF1=", list.find("[signed]"));
    ASSERT_NE(signedF1, std::string::npos);
    // Erases from the line break before F1 up to the one after it; the + 2 steps over the first
    // break, which would otherwise be found again. "\r\nF1=abc\r\nF2=" becomes "\r\nF2=", so the
    // neighbouring lines stay whole.
    entryDropped.erase(signedF1, list.find("\r\n", signedF1 + 2) - signedF1);

    struct Case {
        const char* name;
        std::string list;
        std::optional<std::string> signature;
        std::optional<std::uint64_t> highest;
        std::int64_t now;
        ListRefusal expected;
    };
    // A list with no section is Damaged even under a good signature from the right key. The floor
    // itself is still accepted: release 1 is Older against a floor of 2, but passes against a
    // floor of 1.
    const Case cases[] = {
        {"current", list, signature, 2, Now(), ListRefusal::None},
        {"no signature", list, std::nullopt, std::nullopt, Now(), ListRefusal::NotSigned},
        {"another key", list, SignMessage(other, list, "x"), std::nullopt, Now(),
         ListRefusal::OtherKey},
        {"signature of other bytes", list, olderSignature, std::nullopt, Now(),
         ListRefusal::Damaged},
        {"list changed", list + "F99=x|1|2|c\r\n", signature, std::nullopt, Now(),
         ListRefusal::Damaged},
        {"truncated signature", list, signature.substr(0, signature.size() / 2), std::nullopt,
         Now(), ListRefusal::Damaged},
        {"signed, without the section", withoutSection, SignMessage(key, withoutSection, "x"),
         std::nullopt, Now(), ListRefusal::Damaged},
        {"older release", older, olderSignature, 2, Now(), ListRefusal::Older},
        {"same release again", older, olderSignature, 1, Now(), ListRefusal::None},
        {"expired", list, signature, std::nullopt, Now() + 61, ListRefusal::Expired},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(key.Public(), c.list, c.signature, c.highest, c.now).refusal, c.expected)
            << c.name;
    }

    // A signed list whose entry lacks its signed line vouches for that entry alone not.
    const auto dropped =
        Check(key.Public(), entryDropped, SignMessage(key, entryDropped, "x"), std::nullopt, Now());
    ASSERT_EQ(dropped.refusal, ListRefusal::None);
    // The entry texts come from the list as signed here, where F1 is still present in [files] and
    // only its signed line is missing.
    const std::string f1 = ProfileFile::FromBytes(entryDropped).ReadString("files", "F1", "");
    const std::string f2 = ProfileFile::FromBytes(entryDropped).ReadString("files", "F2", "");
    EXPECT_EQ(dropped.list->FindFile(f1), nullptr);
    EXPECT_NE(dropped.list->FindFile(f2), nullptr);
}

// A list names the channel it was published for (the update folder's name unless told), and a
// launcher with a channel takes only its own; each channel has a floor of its own.
TEST_F(PublishedListTest, ChannelsAndTheirFloors) {
    Publish();
    EXPECT_EQ(SignedList::Read(List())->Channel(), updates.Path().filename().string());
    Publish(std::nullopt, "client-linux");
    const std::string linuxList = List();
    const std::string linuxSignature = Signature();
    ASSERT_EQ(SignedList::Read(linuxList)->Channel(), "client-linux");
    // A list published before channels: the same list without the line, signed anew.
    std::string old = linuxList;
    // The name, its equals sign and the line break are 22 bytes, removed together so that no empty
    // line stays. If the line were not there, erase would get npos and throw std::out_of_range.
    old.erase(old.find("channel=client-linux\r\n"), std::strlen("channel=client-linux\r\n"));
    const std::string oldSignature = SignMessage(key, old, "before channels");
    ASSERT_EQ(SignedList::Read(old)->Channel(), "");

    const ReleaseFloor floors = [](const std::string& channel) -> std::optional<std::uint64_t> {
        // Only the other channel has a floor, and it lies above this list's release. If the check
        // asked for the wrong channel's floor, the cases expecting None would come out as Older.
        if (channel == "client-windows") {
            return 9;  // far ahead of the Linux channel's releases
        }
        return std::nullopt;
    };
    // The list and signature are references to the strings above, which outlive the table. An
    // empty channel stands for a launcher with none set: it takes a list of any channel here,
    // whereas a set channel must match letter for letter, and a list without one does not match.
    const struct {
        const char* name;
        const std::string& list;
        const std::string& signature;
        std::string_view channel;
        ListRefusal expected;
    } cases[] = {
        {"its own channel", linuxList, linuxSignature, "client-linux", ListRefusal::None},
        {"another channel", linuxList, linuxSignature, "client-windows", ListRefusal::OtherChannel},
        {"a channel in other letters", linuxList, linuxSignature, "Client-Linux",
         ListRefusal::OtherChannel},
        {"no channel set", linuxList, linuxSignature, "", ListRefusal::None},
        {"a list without a channel, one set", old, oldSignature, "client-linux",
         ListRefusal::OtherChannel},
        {"a list without a channel, none set", old, oldSignature, "", ListRefusal::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CheckSignedList(key.Public(), c.list, c.signature, c.channel, floors, Now()).refusal,
            c.expected)
            << c.name;
    }
    // The floor asked for is the list's own channel's.
    std::vector<std::string> asked;
    // The launcher's channel is empty, so the name recorded can only have come from the list.
    // Comparing the whole vector also shows that the floor was asked for exactly once.
    CheckSignedList(
        key.Public(), linuxList, linuxSignature, "",
        [&](const std::string& channel) {
            asked.push_back(channel);
            return std::optional<std::uint64_t>(3);
        },
        Now());
    EXPECT_EQ(asked, std::vector<std::string>{"client-linux"});
    // This list is the second release, so a floor of 3 for its channel refuses it.
    EXPECT_EQ(CheckSignedList(
                  key.Public(), linuxList, linuxSignature, "",
                  [](const std::string&) { return std::optional<std::uint64_t>(3); }, Now())
                  .refusal,
              ListRefusal::Older);
}

TEST(SignedListTest, FactsAndDatesParseStrictly) {
    const SignedFile file{.archiveSize = 12, .sha256 = Sha256Of("x"), .fileSize = 34};
    // Writes the facts out and parses them back, so the writer and the strict reader have to agree
    // on the format.
    const auto back = ParseSignedFile(SignedFileText(file));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->archiveSize, 12u);
    EXPECT_EQ(back->fileSize, 34u);
    EXPECT_EQ(back->sha256, file.sha256);
    // In turn: nothing at all, a missing hash, a negative size, a hash of 63 digits where 64 are
    // needed, and a field too many.
    for (const char* bad :
         {"", "12|34",
          "-1|"
          "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881|3",
          "12|2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a488|3",
          "1|2|3|2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881"}) {
        EXPECT_FALSE(ParseSignedFile(bad)) << bad;
    }
    // A date alone means midnight UTC at its start.
    EXPECT_EQ(ParseUtcText("2027-01-31"), ParseUtcText("2027-01-31T00:00:00Z"));
    EXPECT_EQ(UtcText(*ParseUtcText("2027-01-31T10:20:30Z")), "2027-01-31T10:20:30Z");
    // One day after the epoch is 24 * 3600 = 86400 seconds, which ties the result to Unix time and
    // not to local time.
    EXPECT_EQ(*ParseUtcText("1970-01-02T00:00:00Z"), 86400);
    // Days and months that don't exist are refused and not carried over, so 2027-02-31 doesn't
    // turn into a day in March. A time needs its closing Z, a year its four digits, and a trailing
    // blank is an error.
    for (const char* bad : {"", "2027-02-31", "2027-13-01", "2027-01-31T10:20:30", "27-01-31",
                            "2027-01-31T25:00:00Z", "2027-01-31 "}) {
        EXPECT_FALSE(ParseUtcText(bad)) << bad;
    }
}

}  // namespace
}  // namespace vestrel
