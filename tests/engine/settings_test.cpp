// updater.ini: defaults, values, and keys present with nothing in them.
#include "settings.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace vestrel {
namespace {

// Checks how LoadLauncherSettings turns an updater.ini into settings. The table-driven tests give
// each row a temporary folder of its own, so no row sees another's file, then load that folder and
// compare the resulting fields with the row. Expected carries the four text settings of the first
// table; the later tables cover numbers, switches and address lists. The last test loads nothing
// and looks only at the built-in defaults.
struct Expected {
    std::string news;
    std::string updates;
    std::string game;
    std::string runner;
};

// A missing key and an empty one differ: without a NewsUrl line the default stays, while
// "NewsUrl=" replaces it with an empty string.
TEST(LauncherSettings, FromUpdaterIni) {
    // The two addresses are asked from the code because they are set at build time; the game path
    // and the empty runner are fixed here.
    const Expected defaults{DefaultNewsUrl(), DefaultUpdatesUrl(), "system-eu\\l2.exe", ""};
    struct Case {
        const char* name;
        // Varies so that one row can store the file as "Updater.INI", which must be found even
        // where file names are case-sensitive.
        const char* fileName;
        std::optional<std::string> content;  // nullopt: no file
        Expected expected;
    };
    const Case cases[] = {
        {"no file", "updater.ini", std::nullopt, defaults},
        {"every key",
         "updater.ini",
         "[main]\r\nNewsUrl=https://n.test/\r\nUpdatesUrl=http://u.test/c/\r\n"
         "L2exe=system\\game.exe\r\nRunner=wine64\r\n",
         {"https://n.test/", "http://u.test/c/", "system\\game.exe", "wine64"}},
        {"keys present but empty",
         "updater.ini",
         "[main]\r\nNewsUrl=\r\nUpdatesUrl=\r\nL2exe=\r\nRunner=\r\n",
         {"", "", "", ""}},
        {"some keys",
         "updater.ini",
         "[MAIN]\r\nupdatesurl = \"http://u.test/\" \r\n",
         {defaults.news, "http://u.test/", defaults.game, ""}},
        {"another section", "updater.ini", "[other]\r\nNewsUrl=https://n.test/\r\n", defaults},
        {"the file's name in another case",
         "Updater.INI",
         "[main]\r\nL2exe=a.exe\r\n",
         {defaults.news, defaults.updates, "a.exe", ""}},
        {"binary junk", "updater.ini",
         std::string("\x7F"
                     "ELF\0\0\0",
                     7),
         defaults},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.content) {
            test::WriteFile(dir / c.fileName, *c.content);
        }
        const LauncherSettings settings = LoadLauncherSettings(dir.Path());
        EXPECT_EQ(settings.NewsUrl, c.expected.news) << c.name;
        EXPECT_EQ(settings.UpdatesUrl, c.expected.updates) << c.name;
        EXPECT_EQ(settings.GameExe, c.expected.game) << c.name;
        EXPECT_EQ(settings.Runner, c.expected.runner) << c.name;
        EXPECT_EQ(settings.SelfEntry, "") << c.name;
    }
}

// The limits are tested from both sides: 1 and 16 are taken, 0 and 17 give 8. The twenty-digit
// number does not fit in 64 bits and must not wrap into the range.
TEST(LauncherSettings, ConnectionsAndHttp2) {
    const struct {
        const char* content;
        int connections;
        bool http2;
    } cases[] = {
        {"", 8, true},
        {"Connections=4\r\nHttp2=0\r\n", 4, false},
        {"Connections=1\r\nHttp2=1\r\n", 1, true},
        {"Connections=16\r\n", 16, true},
        // Out of range or no number: the default.
        {"Connections=0\r\n", 8, true},
        {"Connections=17\r\n", 8, true},
        {"Connections=-2\r\n", 8, true},
        {"Connections=many\r\n", 8, true},
        {"Connections=99999999999999999999\r\n", 8, true},
        {"Http2=no\r\n", 8, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // Rows hold only the lines below the header, so the empty row is a [main] section without
        // keys.
        test::WriteFile(dir / "updater.ini", std::string("[main]\r\n") + c.content);
        const LauncherSettings settings = LoadLauncherSettings(dir.Path());
        EXPECT_EQ(settings.Connections, c.connections) << c.content;
        EXPECT_EQ(settings.Http2, c.http2) << c.content;
    }
}

// The setting counts in units of 1000 bytes, so 2000 becomes 2,000,000. The highest accepted
// value, 10000000, gives 10,000,000,000, which needs more than 32 bits. Zero and an empty value
// both mean no limit and leave no entry in Ignored.
TEST(LauncherSettings, SpeedLimit) {
    const struct {
        const char* content;
        std::uint64_t rate;
        bool ignored;
    } cases[] = {
        {"", 0, false},
        {"MaxDownloadKBps=0\r\n", 0, false},
        {"MaxDownloadKBps=2000\r\n", 2'000'000, false},
        {"maxdownloadkbps = 512 \r\n", 512'000, false},
        {"MaxDownloadKBps=10000000\r\n", 10'000'000'000, false},
        {"MaxDownloadKBps=\r\n", 0, false},
        // No whole number within reach: no limit, and a line for the log.
        {"MaxDownloadKBps=10000001\r\n", 0, true},
        {"MaxDownloadKBps=-5\r\n", 0, true},
        {"MaxDownloadKBps=2 MB\r\n", 0, true},
        {"MaxDownloadKBps=1.5\r\n", 0, true},
        {"MaxDownloadKBps=99999999999999999999999\r\n", 0, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::WriteFile(dir / "updater.ini", std::string("[main]\r\n") + c.content);
        const LauncherSettings settings = LoadLauncherSettings(dir.Path());
        EXPECT_EQ(settings.MaxDownloadRate, c.rate) << c.content;
        // Has to stop the test on a mismatch, since Ignored[0] is read next and an empty vector
        // has no such element.
        ASSERT_EQ(settings.Ignored.size(), c.ignored ? 1u : 0u) << c.content;
        if (c.ignored) {
            EXPECT_NE(settings.Ignored[0].find("MaxDownloadKBps"), std::string::npos);
        }
    }
}

// "off" is not a number, so it leaves the default on; of these rows only 0 turns it off.
TEST(LauncherSettings, VersionedUrlsAreOnUnlessTurnedOff) {
    const struct {
        const char* content;
        bool versioned;
    } cases[] = {{"", true},
                 {"VersionedUrls=0\r\n", false},
                 {"VersionedUrls=1\r\n", true},
                 {"VersionedUrls=off\r\n", true}};
    for (const auto& c : cases) {
        test::TempDir dir;
        test::WriteFile(dir / "updater.ini", std::string("[main]\r\n") + c.content);
        EXPECT_EQ(LoadLauncherSettings(dir.Path()).VersionedUrls, c.versioned) << c.content;
    }
}

// Blanks and tabs separate the addresses, and UpdatesUrl repeats the first. An empty value still
// gives a list of one empty string.
TEST(LauncherSettings, UpdatesUrlNamesSeveralAddressesInOrder) {
    const struct {
        const char* content;
        std::vector<std::string> addresses;
    } cases[] = {
        {"UpdatesUrl=http://a/u/\r\n", {"http://a/u/"}},
        {"UpdatesUrl=http://a/u/ https://b/u/\thttp://c/\r\n",
         {"http://a/u/", "https://b/u/", "http://c/"}},
        {"UpdatesUrl=\r\n", {""}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::WriteFile(dir / "updater.ini", std::string("[main]\r\n") + c.content);
        const LauncherSettings settings = LoadLauncherSettings(dir.Path());
        EXPECT_EQ(settings.UpdatesUrls, c.addresses) << c.content;
        EXPECT_EQ(settings.UpdatesUrl, c.addresses.front()) << c.content;
    }
}

// The values depend on the build, so only their shape is checked.
TEST(LauncherSettings, BuildTimeDefaultsAreAddresses) {
    EXPECT_FALSE(DefaultNewsUrl().empty());
    EXPECT_TRUE(DefaultUpdatesUrl().ends_with("/"));
}

}  // namespace
}  // namespace vestrel
