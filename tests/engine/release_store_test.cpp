// The store of accepted releases, on the real file system: the highest release per name, kept
// across launcher runs, and a record that cannot be kept.
#include "release_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "errors.h"
#include "minisign.h"
#include "temp_dir.h"

namespace vestrel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(ReleaseStoreTest, KeepsTheHighestReleasePerName) {
    TempDir dir;
    FileReleaseStore store(dir / "config/vestrel/releases.ini");
    const SecretKey key = SecretKey::Generate();
    const std::string a = ReleaseIdentity(key.Public(), "client-linux");
    const std::string b = ReleaseIdentity(key.Public(), "client-windows");
    const std::string address = "http://127.0.0.1:8080/a=b[c];d/";
    EXPECT_FALSE(store.Highest(a));
    store.Accept(a, 5);
    store.Accept(a, 3);
    store.Accept(b, 1);
    store.Accept(address, 7);
    EXPECT_EQ(store.Highest(a), 5u);
    EXPECT_EQ(store.Highest(b), 1u);
    EXPECT_EQ(store.Highest(address), 7u);
    // Kept across launcher runs: a new store on the same file.
    FileReleaseStore again(dir / "config/vestrel/releases.ini");
    EXPECT_EQ(again.Highest(a), 5u);
    again.Accept(a, 6);
    EXPECT_EQ(store.Highest(a), 6u);
    EXPECT_FALSE(store.Highest(ReleaseIdentity(SecretKey::Generate().Public(), "client-linux")));
    EXPECT_FALSE(store.Highest(ReleaseIdentity(key.Public(), "client-linux ")));
}

// A record that cannot be kept is said, never passed over: the caller tells the player's log
// and keeps its floor for the rest of the start.
TEST(ReleaseStoreTest, ARecordThatCannotBeReadOrWrittenThrows) {
    TempDir dir;
    WriteFile(dir / "file", "a file where the folder should be");
    FileReleaseStore underAFile(dir / "file/releases.ini");
    EXPECT_FALSE(underAFile.Highest("x"));
    EXPECT_THROW(underAFile.Accept("x", 3), IoError);
    std::filesystem::create_directories(dir / "folder/releases.ini");
    FileReleaseStore aFolder(dir / "folder/releases.ini");
    EXPECT_THROW(aFolder.Highest("x"), IoError);
    EXPECT_THROW(aFolder.Accept("x", 3), IoError);
}

}  // namespace
}  // namespace vestrel
