// What an attacker who controls the update server, a plain-HTTP path to it, or what the game
// folder holds can make the launcher do, tried against the real start-up: the console launcher
// (launcher_driver.cpp) runs from a game folder against servers on 127.0.0.1, is closed with
// SIGTERM once its run is over, and every row says how that must end: the messages shown, what
// changed in the game folder (usually nothing), and nothing written outside it.
//
// Adding a row: append an AttackRow to AttackRows() below. Its setup gets the Attack fixture
// before the launcher starts and may publish files (published, then published.WriteList()),
// set server faults, add lines to updater.ini's [main] section (settings), set the driver's
// transfer limits (environment), start the HTTPS server (Secure()) or place files and links in
// the game folder. messages gives the exact messages expected, in order; changed the files the
// run may add or change (paths relative to the folder holding game/ and outside/); settle
// waits for what the run started to end before the folders are compared; check anything more.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_processes.h"
#include "minisign.h"
#include "publisher.h"
#include "release_store.h"
#include "run_command.h"
#include "seven_zip.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CrcTextOf;
using test::Fault;
using test::ReadFile;
using test::TestHttpServer;
using test::WriteFile;

constexpr const char* kLauncherName = "vestrel-launcher";

using Tree = std::map<std::string, std::string>;

// A file's content as a tree shows it: long ones by size and CRC.
std::string Described(const std::string& content) {
    return content.size() <= 256
               ? content
               : "<" + std::to_string(content.size()) + " bytes, crc " + CrcTextOf(content) + ">";
}

// Everything under folder, by relative path: files by content (long ones by size and CRC),
// folders with a trailing "/", links by target. Links are never followed.
Tree TreeOf(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (it->is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[name + "/"] = "";
        } else {
            tree[name] = Described(ReadFile(it->path()));
        }
    }
    return tree;
}

// The game folder and what lies beside it, the servers, and one run of the console launcher.
class Attack {
public:
    Attack() : server(updates.Path()), published(updates.Path()) {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        fs::create_directories(game);
        fs::create_directories(outside);
        fs::copy_file(VESTREL_E2E_NEW_LAUNCHER, game / kLauncherName);
        fs::permissions(game / kLauncherName, fs::perms::owner_all);
        updatesUrl = server.BaseUrl();
    }

    ~Attack() {
        EXPECT_TRUE(children.KillAllFrom(root.Path(), 10s)) << "a process outlived the row";
        if (mounted) {
            ::umount2(game.c_str(), MNT_DETACH);
        }
    }
    Attack(const Attack&) = delete;
    Attack& operator=(const Attack&) = delete;

    // The HTTPS server over the update folder, with a certificate for 127.0.0.1 made now and
    // trusted by the launcher (and by nothing else).
    TestHttpServer& Secure() {
        if (!secure) {
            const test::CommandResult made = test::RunCommand(
                keys.Path(),
                {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                 "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
            if (made.exitCode != 0) {
                throw std::runtime_error("openssl: " + made.output);
            }
            secure = std::make_unique<TestHttpServer>(updates.Path(), keys / "cert.pem",
                                                      keys / "key.pem");
            environment.push_back("VESTREL_DRIVER_TRUST=" + (keys / "cert.pem").string());
        }
        return *secure;
    }

    // Puts the game folder on a file system of that many bytes (the launcher copied onto it).
    void MountSmallDisk(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("vestrel-attack", game.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            throw std::runtime_error(std::string("cannot mount a small file system: ") +
                                     std::strerror(errno));
        }
        mounted = true;
        fs::copy_file(VESTREL_E2E_NEW_LAUNCHER, game / kLauncherName);
        fs::permissions(game / kLauncherName, fs::perms::owner_all);
    }

    // Runs the launcher until its start-up run is over, then closes it. Returns its output.
    void Run() {
        std::string ini =
            "[main]\r\nNewsUrl=http://127.0.0.1:1/\r\nUpdatesUrl=" + updatesUrl + "\r\n";
        for (const std::string& line : settings) {
            ini += line + "\r\n";
        }
        WriteFile(game / "updater.ini", ini);
        before = TreeOf(root.Path());

        std::vector<std::string> env = environment;
        env.push_back("VESTREL_DRIVER_LOG=" + log.string());
        const pid_t pid = children.Start(game / kLauncherName, root.Path(), env);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(children.WaitFor(
            [&] { return Output().find("run ended") != std::string::npos || children.Ended(pid); },
            90s))
            << "the run never ended\n"
            << Output();
        if (!children.Ended(pid)) {
            ::kill(pid, SIGTERM);
        }
        ASSERT_TRUE(children.WaitFor([&] { return children.Ended(pid); }, 30s)) << Output();
        EXPECT_TRUE(WIFEXITED(children.Status(pid)) && WEXITSTATUS(children.Status(pid)) == 0)
            << "status " << children.Status(pid) << "\n"
            << Output();
    }

    std::string Output() const {
        std::error_code error;
        return fs::exists(log, error) ? ReadFile(log) : std::string();
    }

    // The messages the launcher showed, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        std::istringstream lines(Output());
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("] message: ");
            if (at != std::string::npos) {
                messages.push_back(line.substr(at + std::strlen("] message: ")));
            }
        }
        return messages;
    }

    // The message of a download that failed four times.
    std::string DownloadFailed(const std::string& url) const {
        return "Error while downloading " + url;
    }

    test::TempDir root;  // holds game/ and outside/, and nothing else
    test::TempDir updates;
    test::TempDir keys;
    test::TempDir logs;
    fs::path game = root / "game";
    fs::path outside = root / "outside";  // where escaping links lead
    fs::path log = logs / "driver.log";
    TestHttpServer server;
    std::unique_ptr<TestHttpServer> secure;
    test::UpdateDirectory published;
    std::string updatesUrl;                // updater.ini's UpdatesUrl; the plain server's
    std::vector<std::string> settings;     // more lines of updater.ini's [main]
    std::vector<std::string> environment;  // the driver's limits ("NAME=value")
    Tree before;
    test::ChildProcesses children;
    bool mounted = false;
};

struct AttackRow {
    const char* name;
    std::function<void(Attack&)> setup;
    std::function<std::vector<std::string>(const Attack&)> messages = [](const Attack&) {
        return std::vector<std::string>{};
    };
    // Paths (below the game folder) the run may add or change, with their content afterwards.
    std::function<Tree(const Attack&)> changed = [](const Attack&) { return Tree{}; };
    std::function<void(Attack&)> settle = [](Attack&) {};
    std::function<void(Attack&)> check = [](Attack&) {};
};

void PrintTo(const AttackRow& row, std::ostream* os) {
    *os << row.name;
}

// The game folder holds a.txt ("old"); the server offers "new".
void PublishA(Attack& t) {
    WriteFile(t.game / "a.txt", "old");
    t.published.Add({"a.txt", "new", 'c'});
    t.published.WriteList();
}

// The operator's key for the rows of a launcher with a key: one for the whole test program.
const SecretKey& OperatorKey() {
    static const SecretKey key = SecretKey::Generate();
    return key;
}

// The game folder holds a.txt ("old") and the launcher; the real publisher serves "new" and, as
// the launcher, the one the game folder has (or other bytes, to make the launcher fetch itself),
// signed, and the launcher is given the key. The accepted releases are kept in a folder of the
// row's own (beside the keys, outside the compared tree).
void PublishSigned(Attack& t, const std::string& newLauncher = "",
                   const std::string& channel = "") {
    WriteFile(t.game / "a.txt", "old");
    const test::TempDir client;
    WriteFile(client / "a.txt", "new");
    if (newLauncher.empty()) {
        fs::copy_file(t.game / kLauncherName, client / kLauncherName);
    } else {
        WriteFile(client / kLauncherName, newLauncher);
    }
    PublishOptions options;
    options.clientDir = client.Path();
    options.updateDir = t.updates.Path();
    options.startupGlobs = {"*"};
    options.selfName = kLauncherName;
    options.signingKey = OperatorKey();
    options.compressionLevel =
        0;  // the launcher's archive is large; its packing is not tested here
    options.channel = channel;
    Publish(options);
    t.settings.push_back("PublicKey=" + PublicKeyLine(OperatorKey().Public()));
    t.environment.push_back("XDG_CONFIG_HOME=" + (t.keys / "config").string());
}

// The channel PublishSigned's lists name unless told otherwise: the update folder's name.
std::string DefaultChannelOf(const Attack& t) {
    return t.updates.Path().filename().string();
}

// The launcher's own record of accepted releases, as the rows with a key keep it.
FileReleaseStore RowReleases(const Attack& t) {
    return FileReleaseStore(t.keys / "config/vestrel/releases.ini");
}

// Whether the launcher logged a line that begins so.
bool Logged(const Attack& t, const std::string& start) {
    return t.Output().find("] log: " + start) != std::string::npos;
}

// What a refused list shows: the reason, and that the game can still be started.
std::string Refused(const Attack& t, const std::string& reason) {
    return "The update list " + t.server.Url("updates.lst") + " " + reason +
           ". Nothing was updated; you can still start the game as it is.";
}

// A self entry with a name a shell would act on, if the update script let it. The "new
// launcher" is a script that notes how it was started, so the row sees the name arrive whole.
constexpr const char* kHostileSelfName = "x'$(touch${IFS}INJECTED)'`touch${IFS}INJECTED`";
constexpr const char* kNewLauncher = "#!/bin/sh\nprintf '%s' \"$0\" > started\n";

// The server's list names data\a.txt; the game folder's linkName is a link to the folder
// beside it, which must stay empty.
void ListThroughLink(Attack& t, const std::string& linkName) {
    fs::create_symlink(t.outside, t.game / linkName);
    test::TempDir source;
    WriteFile(source / "a.txt", "new");
    fs::create_directories(t.updates / "data");
    test::MakeArchive(source.Path(), t.updates / "data/a.txt.7z", {"a.txt"});
    t.published.AddRawEntry("data\\a.txt|" + CrcTextOf("new") + "|100|c");
    t.published.WriteList();
}

// An archive of about 230 KB holding a.txt of 1 GiB (zeros), made from a sparse file, listed
// with its own size or with listedSize.
void PublishBomb(Attack& t, const std::string& listedSize = "") {
    test::TempDir source;
    std::ofstream(source / "a.txt").close();
    fs::resize_file(source / "a.txt", 1ull << 30);
    test::MakeArchive(source.Path(), t.updates / "a.txt.7z", {"a.txt"}, {"-mx=1", "-mmt=2"});
    WriteFile(t.game / "a.txt", "old");
    const std::string size =
        listedSize.empty() ? std::to_string(fs::file_size(t.updates / "a.txt.7z")) : listedSize;
    t.published.AddRawEntry("a.txt|" + CrcTextOf("new") + "|" + size + "|c");
    t.published.WriteList();
}

// The whole archive as the game folder's a.txt.utmp keeps it after a refused extraction.
Tree KeptDownload(const Attack& t) {
    return Tree{{"game/a.txt.utmp", Described(ReadFile(t.updates / "a.txt.7z"))}};
}

// Whether the run's status line named a.txt as not updated.
bool ReportsANotUpdated(const Attack& t) {
    return t.Output().find("status: 1 file could not be updated: a.txt") != std::string::npos;
}

std::vector<AttackRow> AttackRows() {
    return {
        // A launcher with a key installs what the key signed (the control of the rows after
        // it), and nothing the server makes up.
        {.name = "SignedReleaseIsInstalled",
         .setup = [](Attack& t) { PublishSigned(t); },
         .changed =
             [](const Attack&) {
                 return Tree{{"game/a.txt", "new"}};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.Requests("/updates.lst.minisig"), 1); }},
        {.name = "ArbitraryLauncher",
         .setup =
             [](Attack& t) {
                 PublishSigned(t, "the operator's next launcher");
                 WriteFile(t.game / "a.txt", "new");
                 const test::TempDir made;
                 WriteFile(made / (std::string(kLauncherName) + ".New"), "evil");
                 test::MakeArchive(made.Path(), t.updates / (std::string(kLauncherName) + ".7z"),
                                   {std::string(kLauncherName) + ".New"});
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     t.DownloadFailed(t.server.Url(std::string(kLauncherName) + ".7z"))};
             }},
        {.name = "ArbitraryGameFile",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 const test::TempDir made;
                 WriteFile(made / "a.txt", "evil");
                 test::MakeArchive(made.Path(), t.updates / "a.txt.7z", {"a.txt"});
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("a.txt.7z"))};
             }},
        {.name = "UnsignedListWithAKeySet",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 fs::remove(t.updates / "updates.lst.minisig");
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     Refused(t, "is not signed (its signature could not be fetched)")};
             }},
        {.name = "TruncatedSignature",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 const std::string signature = ReadFile(t.updates / "updates.lst.minisig");
                 WriteFile(t.updates / "updates.lst.minisig", signature.substr(0, 100));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     Refused(t, "is damaged: its signature does not match its contents")};
             }},
        // The same key signs the operator's Windows directory; served at the Linux address, its
        // genuine list is refused by a launcher that knows its own channel, and nothing of it
        // (files, launcher, release number) is taken.
        {.name = "AnotherPlatformsChannelAtThisAddress",
         .setup =
             [](Attack& t) {
                 PublishSigned(t, "#!/bin/sh\ntouch WINDOWS-LAUNCHER-RAN\n", "client-windows");
                 t.settings.push_back("Channel=client-linux");
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     Refused(t, "is signed for another channel than this launcher's")};
             },
         .check =
             [](Attack& t) {
                 EXPECT_FALSE(RowReleases(t).Highest(
                     ReleaseIdentity(OperatorKey().Public(), "client-windows")));
             }},
        // The floor belongs to the key and the channel: the update directory moved to a new
        // address (by a signed updater.ini, say) does not open it to older releases.
        {.name = "OlderReleaseAtAMovedAddress",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 RowReleases(t).Accept(ReleaseIdentity(OperatorKey().Public(), DefaultChannelOf(t)),
                                       2);
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     Refused(t, "is older than the release already installed")};
             }},
        // Where the record cannot be written the release is installed, and the log says the
        // next start cannot refuse an older one.
        {.name = "ReleasesCannotBeRecorded",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 for (std::string& variable : t.environment) {
                     if (variable.rfind("XDG_CONFIG_HOME=", 0) == 0) {
                         variable = "XDG_CONFIG_HOME=" + (t.keys / "a-file/config").string();
                     }
                 }
                 WriteFile(t.keys / "a-file", "in the way of the config folder");
             },
         .changed =
             [](const Attack&) {
                 return Tree{{"game/a.txt", "new"}};
             },
         .check =
             [](Attack& t) {
                 EXPECT_TRUE(Logged(t, "release 1 cannot be recorded as accepted")) << t.Output();
             }},
        // Without a key the launcher keeps installing what the list says, and says so.
        {.name = "UnsignedChannelIsLogged",
         .setup = [](Attack& t) { PublishA(t); },
         .changed =
             [](const Attack&) {
                 return Tree{{"game/a.txt", "new"}};
             },
         .check =
             [](Attack& t) {
                 EXPECT_TRUE(Logged(t, "the update channel " + t.server.BaseUrl() + " is unsigned"))
                     << t.Output();
             }},
        {.name = "RollbackToAnOlderSignedRelease",
         .setup =
             [](Attack& t) {
                 PublishSigned(t);
                 fs::create_directories(t.keys / "config/vestrel");
                 // This player accepted release 5 from this address before, with a launcher
                 // that kept its floor by address.
                 FileReleaseStore(t.keys / "config/vestrel/releases.ini")
                     .Accept(t.server.BaseUrl(), 5);
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     Refused(t, "is older than the release already installed")};
             }},

        // The transfer limits are set low (the driver's settable ones) wherever the row would
        // otherwise take a limit's full minute.
        {.name = "EndlessListBody",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.server.SetFault("/updates.lst", Fault::Endless());
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("updates.lst"))};
             }},
        {.name = "EndlessArchiveBody",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.environment.push_back("VESTREL_DRIVER_ARCHIVE_CAP=" + std::to_string(8 << 20));
                 t.server.SetFault("/a.txt.7z", Fault::Endless());
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("a.txt.7z"))};
             }},
        {.name = "SlowDripOfTheList",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.environment.push_back("VESTREL_DRIVER_LOW_SPEED=1024/1");
                 t.server.SetFault("/updates.lst", Fault::Trickle(1 << 20, 1, 2s));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("updates.lst"))};
             }},
        {.name = "SlowDripOfAnArchive",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.environment.push_back("VESTREL_DRIVER_LOW_SPEED=1024/1");
                 t.server.SetFault("/a.txt.7z", Fault::Trickle(1 << 20, 1, 2s));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("a.txt.7z"))};
             }},
        // A drip that keeps every attempt alive (a byte every 200 ms passes the stall and the
        // low-speed checks) meets the download's deadline, all attempts together: the list and
        // an archive are each given up after one attempt of about the deadline, not four.
        {.name = "DripOfTheListMeetsItsDeadline",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.environment.push_back("VESTREL_DRIVER_LOW_SPEED=1/60");
                 t.environment.push_back("VESTREL_DRIVER_DEADLINE_MS=2000");
                 t.server.SetFault("/updates.lst", Fault::Trickle(1 << 20, 1, 200ms));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("updates.lst"))};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.Requests("/updates.lst"), 1); }},
        {.name = "DripOfAnArchiveMeetsItsDeadline",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.environment.push_back("VESTREL_DRIVER_LOW_SPEED=1/60");
                 t.environment.push_back("VESTREL_DRIVER_DEADLINE_MS=2000");
                 t.server.SetFault("/a.txt.7z", Fault::Trickle(1 << 20, 1, 200ms));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("a.txt.7z"))};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.Requests("/a.txt.7z"), 1); }},
        // Whoever sits on a plain path could answer in the server's name.
        {.name = "HttpsListRedirectedToHttp",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.updatesUrl = t.Secure().BaseUrl();
                 t.secure->SetFault("/updates.lst", Fault::Redirect(t.server.Url("updates.lst")));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.secure->Url("updates.lst"))};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.TotalRequests(), 0); }},
        {.name = "HttpsArchiveRedirectedToHttp",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.updatesUrl = t.Secure().BaseUrl();
                 t.secure->SetFault("/a.txt.7z", Fault::Redirect(t.server.Url("a.txt.7z")));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.secure->Url("a.txt.7z"))};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.TotalRequests(), 0); }},
        // The scheme is read in any letter case: one in capitals is no way around the rule.
        {.name = "HttpsInCapitalsRedirectedToHttp",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.updatesUrl = "HTTPS" + t.Secure().BaseUrl().substr(5);
                 t.secure->SetFault("/a.txt.7z", Fault::Redirect(t.server.Url("a.txt.7z")));
             },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{
                     t.DownloadFailed("HTTPS" + t.secure->Url("a.txt.7z").substr(5))};
             },
         .check = [](Attack& t) { EXPECT_EQ(t.server.TotalRequests(), 0); }},
        // The control of the rows above: the launcher trusts the test's server, and a
        // redirect that stays on https is followed.
        {.name = "HttpsRedirectedToHttpsIsFollowed",
         .setup =
             [](Attack& t) {
                 PublishA(t);
                 t.updatesUrl = t.Secure().BaseUrl();
                 fs::create_directories(t.updates / "mirror");
                 fs::copy_file(t.updates / "a.txt.7z", t.updates / "mirror/a.txt.7z");
                 t.secure->SetFault("/a.txt.7z", Fault::Redirect("/mirror/a.txt.7z"));
             },
         .changed =
             [](const Attack&) {
                 return Tree{{"game/a.txt", "new"}};
             }},
        // The script carries the name whole: the new launcher is put in place under it and
        // started, and nothing the name spells runs (no INJECTED file anywhere).
        {.name = "HostileSelfName",
         .setup =
             [](Attack& t) {
                 t.published.SetSelf(kHostileSelfName, kNewLauncher);
                 t.published.WriteList();
             },
         .changed =
             [](const Attack&) {
                 return Tree{{std::string("game/") + kHostileSelfName, kNewLauncher},
                             {"game/started", std::string("./") + kHostileSelfName}};
             },
         // The shell makes "started" before the new launcher writes into it: the row waits for
         // what it writes, not for the file.
         .settle =
             [](Attack& t) {
                 const std::string expected = std::string("./") + kHostileSelfName;
                 EXPECT_TRUE(t.children.WaitFor(
                     [&] {
                         std::error_code error;
                         return fs::exists(t.game / "started", error) &&
                                ReadFile(t.game / "started") == expected &&
                                !fs::exists(t.game / "Update.sh", error);
                     },
                     30s))
                     << t.Output();
             }},
        // Writes stay inside the game folder: the download of a file beyond a link that leads
        // out fails as a download does, and nothing lands beside the folder.
        {.name = "EscapingLink",
         .setup = [](Attack& t) { ListThroughLink(t, "data"); },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("data/a.txt.7z"))};
             }},
        // The list spells the folder in another letter case than the link that stands there.
        {.name = "OtherCaseThroughLink",
         .setup = [](Attack& t) { ListThroughLink(t, "Data"); },
         .messages =
             [](const Attack& t) {
                 return std::vector<std::string>{t.DownloadFailed(t.server.Url("data/a.txt.7z"))};
             }},
        // An archive writes only its entry's file: the settings it also holds (naming another
        // server) are refused unwritten and the file is reported as not updated. 7-Zip stores
        // a.txt first, so it is unpacked before the refusal.
        {.name = "ArchiveAlsoHoldsTheSettings",
         .setup =
             [](Attack& t) {
                 WriteFile(t.game / "a.txt", "old");
                 t.published.Add({"a.txt", "new", 'c'});
                 test::TempDir packed;
                 WriteFile(packed / "a.txt", "new");
                 WriteFile(packed / "updater.ini", "[main]\r\nUpdatesUrl=http://127.0.0.1:1/\r\n");
                 fs::remove(t.published.ArchiveOf("a.txt"));
                 test::MakeArchive(packed.Path(), t.published.ArchiveOf("a.txt"),
                                   {"a.txt", "updater.ini"});
                 t.published.WriteList();
             },
         .changed =
             [](const Attack& t) {
                 Tree changed = KeptDownload(t);
                 changed["game/a.txt"] = "new";
                 return changed;
             },
         .check = [](Attack& t) { EXPECT_TRUE(ReportsANotUpdated(t)) << t.Output(); }},
        // Without a signed size the list's size for the archive bounds what it unpacks to: a
        // gigabyte of zeros listed as a one-byte archive is cut off, its partial output gone.
        {.name = "BombListedAsOneByte",
         .setup = [](Attack& t) { PublishBomb(t, "1"); },
         .changed = [](const Attack& t) { return KeptDownload(t); },
         .check = [](Attack& t) { EXPECT_TRUE(ReportsANotUpdated(t)) << t.Output(); }},
        // Refused before a byte is unpacked: the item would fill the disk. The download stays
        // for a look, as after any failed extraction.
        {.name = "ZipBomb",
         .setup =
             [](Attack& t) {
                 t.MountSmallDisk(256 << 20);
                 PublishBomb(t);
             },
         .changed = [](const Attack& t) { return KeptDownload(t); }},
    };
}

class AttackTable : public ::testing::TestWithParam<AttackRow> {};

TEST_P(AttackTable, EndsAsTheRowSays) {
    const AttackRow& row = GetParam();
    Attack t;
    row.setup(t);
    t.Run();
    ASSERT_FALSE(HasFatalFailure());
    row.settle(t);

    EXPECT_EQ(t.Messages(), row.messages(t)) << t.Output();
    Tree expected = t.before;
    for (const auto& [path, content] : row.changed(t)) {
        expected[path] = content;
    }
    Tree after = TreeOf(t.root.Path());
    // The driver's own note of its version and process.
    after.erase("game/running-version");
    expected.erase("game/running-version");
    EXPECT_EQ(after, expected) << t.Output();
    row.check(t);
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttackTable, ::testing::ValuesIn(AttackRows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vestrel
