// The list asked for only when it changed: the copy kept from the last start is named by its
// validator, a 304 brings it back into the game folder, a changed list is fetched whole, and
// the list travels compressed when the server has it so. Against a real server on 127.0.0.1.
#include <zlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kept_answers.h"
#include "launcher_fixture.h"
#include "sha256.h"

namespace vestrel {
namespace {

using test::LauncherTest;
using test::ListedFile;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// bytes in the gzip format, as a server's precompressed file holds them.
std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class KeptListTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        server.SetValidators(true);
    }

    // Closes the launcher as the window does and starts it again on the same game folder.
    void StartAgain() {
        bool closed = false;
        launcher->FormClose([&] { closed = true; });
        ASSERT_TRUE(closed);
        launcher.reset();
        server.ResetCounts();
        Make().FormActivate();
        WaitIdle();
    }
};

TEST_F(KeptListTest, AnUnchangedListComesFromTheKeptCopyAndItsEntriesStillRun) {
    StartUp({{"data\\a.dat", "new a", 'c'}});
    ASSERT_EQ(Game("data/a.dat"), "new a");
    const std::string served = ReadFile(updates / "updates.lst");

    WriteFile(game / "data/a.dat", "damaged by the player");
    StartAgain();
    EXPECT_NE(server.LastRequestHeader("/updates.lst", "if-none-match"), "");
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    // The kept list stands in the game folder as it was served, and its entries were run.
    EXPECT_EQ(Game("updates.lst"), served);
    EXPECT_EQ(Game("data/a.dat"), "new a");
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    // The list's, and the one the run opened for the one archive: a 304 opens nothing ahead.
    EXPECT_EQ(server.HeadRequests(), 0);
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.TotalRequests(), 2);
}

// The most common start of all, nothing changed, costs the server one connection and one
// short answer.
TEST_F(KeptListTest, AnUnchangedStartWithNothingToDownloadKeepsToOneConnection) {
    StartUp({{"data\\a.dat", "new a", 'c'}, {"data\\b.dat", "new b", 'c'}});
    ASSERT_EQ(Game("data/b.dat"), "new b");
    StartAgain();
    EXPECT_EQ(server.Requests("/updates.lst"), 1);
    EXPECT_EQ(server.HeadRequests(), 0);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.TotalRequests(), 1);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
}

TEST_F(KeptListTest, AChangedListIsFetchedWhole) {
    StartUp({{"data\\a.dat", "new a", 'c'}});
    published.Add({"data\\b.dat", "new b", 'c'});
    published.WriteList();
    StartAgain();
    EXPECT_EQ(Game("updates.lst"), ReadFile(updates / "updates.lst"));
    EXPECT_EQ(Game("data/b.dat"), "new b");

    // The copy kept now is the new list.
    StartAgain();
    EXPECT_EQ(Game("updates.lst"), ReadFile(updates / "updates.lst"));
    EXPECT_EQ(server.TotalRequests(), 1);
}

TEST_F(KeptListTest, AServerWithoutValidatorsIsAskedForTheWholeListEveryTime) {
    server.SetValidators(false);
    StartUp({{"data\\a.dat", "new a", 'c'}});
    StartAgain();
    EXPECT_EQ(server.LastRequestHeader("/updates.lst", "if-none-match"), "");
    EXPECT_EQ(Game("updates.lst"), ReadFile(updates / "updates.lst"));
    EXPECT_FALSE(std::filesystem::exists(config / "lists") &&
                 !std::filesystem::is_empty(config / "lists"));
}

TEST_F(KeptListTest, AKeptCopyThatCannotBeReadIsFetchedWhole) {
    StartUp({{"data\\a.dat", "new a", 'c'}});
    for (const auto& item : std::filesystem::directory_iterator(config / "lists")) {
        WriteFile(item.path(), "not a kept answer");
    }
    StartAgain();
    EXPECT_EQ(server.LastRequestHeader("/updates.lst", "if-none-match"), "");
    EXPECT_EQ(Game("updates.lst"), ReadFile(updates / "updates.lst"));
}

TEST_F(KeptListTest, AListPrecompressedOnTheServerArrivesDecoded) {
    published.Add({"data\\a.dat", "new a", 'c'});
    published.WriteList();
    const std::string plain = ReadFile(updates / "updates.lst");
    WriteFile(updates / "updates.lst.gz", Gzip(plain));
    Make().FormActivate();
    WaitIdle();
    EXPECT_NE(server.LastRequestHeader("/updates.lst", "accept-encoding").find("gzip"),
              std::string::npos);
    EXPECT_EQ(Game("updates.lst"), plain);
    EXPECT_EQ(Game("data/a.dat"), "new a");
}

// The store on its own: a copy keeps its validators and body, the folder may not exist yet,
// and an answer without a validator replaces nothing with nothing.
TEST(KeptAnswers, KeepsFindsAndForgets) {
    const TempDir folder;
    const KeptAnswers kept(folder / "lists", 1024);
    const std::string address = "http://127.0.0.1:1/updates.lst";
    EXPECT_FALSE(kept.Find(address));
    kept.Keep(address, KeptAnswer{.etag = "\"x\"", .lastModified = "", .body = "a\nb\r\n"});
    const auto found = kept.Find(address);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->etag, "\"x\"");
    EXPECT_EQ(found->body, "a\nb\r\n");
    EXPECT_FALSE(kept.Find(address + ".minisig"));
    // A copy cut short (a power loss before the disk had it all) fails its hash.
    for (const auto& item : std::filesystem::directory_iterator(folder / "lists")) {
        std::string bytes = ReadFile(item.path());
        bytes.pop_back();
        WriteFile(item.path(), bytes);
    }
    EXPECT_FALSE(kept.Find(address));

    kept.Keep(address, KeptAnswer{.etag = "", .lastModified = "", .body = "c"});
    EXPECT_FALSE(kept.Find(address));
    kept.Keep(address,
              KeptAnswer{.etag = "\"y\"", .lastModified = "", .body = std::string(2000, 'z')});
    EXPECT_FALSE(kept.Find(address));  // longer than any kept
    kept.Keep(address, KeptAnswer{.etag = "\"y\"\r\nX: injected", .lastModified = "", .body = "d"});
    EXPECT_FALSE(kept.Find(address));
}

// A file in the store's place that is longer than any copy it keeps is not taken, however
// well formed: read whole, a body past the cap or a file far past it would be.
TEST(KeptAnswers, ACopyLongerThanTheCapIsNotTaken) {
    const TempDir folder;
    const KeptAnswers kept(folder / "lists", 1024);
    const std::string address = "http://127.0.0.1:1/updates.lst";
    kept.Keep(address, KeptAnswer{.etag = "\"x\"", .lastModified = "", .body = "a"});
    const std::filesystem::path file =
        std::filesystem::directory_iterator(folder / "lists")->path();
    for (const std::size_t size : {std::size_t{1025}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(size);
        const std::string body(size, 'b');
        WriteFile(file, "vestrel kept answer 2\n\"x\"\n\n" + ToHex(Sha256Of(body)) + "\n" + body);
        EXPECT_FALSE(kept.Find(address));
    }
    const std::string body(1024, 'b');
    WriteFile(file, "vestrel kept answer 2\n\"x\"\n\n" + ToHex(Sha256Of(body)) + "\n" + body);
    ASSERT_TRUE(kept.Find(address));  // the format written here is the store's own
    EXPECT_EQ(kept.Find(address)->body, body);
}

}  // namespace
}  // namespace vestrel
