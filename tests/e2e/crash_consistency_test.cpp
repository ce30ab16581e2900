// Sudden kills. A console launcher (the engine's real start-up run behind a printing view)
// brings a folder of stale files up to date from a server on 127.0.0.1, by archives or, for its
// large data packs, by patches, and is killed with SIGKILL at random moments of its run. After
// every kill each game file holds exactly its old or exactly its new content (never a part, never
// missing when it existed before), nothing was written outside the game folder, and one more run
// brings every file to its listed CRC. The same for the options file while the options are saved
// over and over.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "child_processes.h"
#include "option_choices.h"
#include "patch_list.h"
#include "patch_maker.h"
#include "profile.h"
#include "sha256.h"
#include "temp_dir.h"
#include "test_http_server.h"
#include "update_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::WriteFile;

constexpr int kTrials = 30;
constexpr const char* kLauncherName = "vestrel-e2e";

// Text that LZMA packs to about a third, so that unpacking takes real time.
std::string WordSoup(std::mt19937& random, std::size_t size) {
    static const char* const kWords[] = {"the",    "quick", "brown", "fox",   "jumps", "over",
                                         "lazy",   "dog",   "sword", "magic", "dwarf", "castle",
                                         "siege",  "clan",  "quest", "elder", "rune",  "stone",
                                         "shadow", "light", "north", "gate",  "river", "tower"};
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> digit(0, 9999);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[word(random)];
        text += ' ';
        if (text.size() % 7 == 0) {
            text += std::to_string(digit(random));
            text += '\n';
        }
    }
    text.resize(size);
    return text;
}

struct GameFile {
    std::string path;  // as the list names it
    std::optional<std::string> before;
    std::string after;
};

fs::path LocalPath(const fs::path& game, const std::string& listed) {
    std::string relative = listed;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return game / relative;
}

// A data pack's next version: a few runs of bytes changed here and there.
std::string Edited(std::string pack) {
    for (std::size_t at = 1000; at + 64 < pack.size(); at += 512 << 10) {
        pack.replace(at, 64, std::string(64, 'E'));
    }
    return pack;
}

// With GetParam(), the data packs change a little and the list offers a patch for each.
class KilledUpdateRuns : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::mt19937 random(20261214);
        const bool patched = GetParam();
        for (int i = 0; i < 6; ++i) {
            const std::string path = "data\\Pack" + std::to_string(i) + ".pak";
            if (patched) {
                std::string before = WordSoup(random, 8 << 20);
                files.push_back({path, before, Edited(before)});
            } else {
                files.push_back({path, WordSoup(random, 256 << 10), WordSoup(random, 8 << 20)});
            }
        }
        for (int i = 0; i < 24; ++i) {
            const std::size_t size = 1024 + static_cast<std::size_t>(i) * 2500;
            GameFile file{"system\\Part" + std::to_string(i) + ".ini", WordSoup(random, size / 2),
                          WordSoup(random, size)};
            if (i % 6 == 0) {
                file.before.reset();  // new in this update
            } else if (i % 6 == 1) {
                file.before = file.after;  // already current
            }
            files.push_back(std::move(file));
        }
        test::UpdateDirectory published(updates.Path());
        for (const auto& file : files) {
            published.Add({file.path, file.after, 'c'});
        }
        published.WriteList();
        if (patched) {
            OfferPatches();
        }
        for (const auto& entry : fs::recursive_directory_iterator(updates.Path())) {
            if (entry.is_regular_file()) {
                served.emplace_back(entry.path(), ReadFile(entry.path()));
            }
        }
    }

    void TearDown() override {
        EXPECT_TRUE(children.KillAllFrom(root.Path(), 10s)) << "a process outlived the test";
    }

    // A patch beside each data pack's archive, named in the list's section of patches (the
    // packs are its first entries).
    void OfferPatches() {
        test::TempDir scratch;
        std::string section = "\r\n[patches]\r\n";
        for (std::size_t i = 0; i < 6; ++i) {
            const GameFile& file = files[i];
            WriteFile(scratch / "old", *file.before);
            WriteFile(scratch / "new", file.after);
            {
                PendingFile out(scratch / "patch");
                ASSERT_TRUE(MakePatch(scratch / "old", scratch / "new", out.Fd(), {.level = 3},
                                      UINT64_MAX));
                out.Commit();
            }
            const std::string patch = ReadFile(scratch / "patch");
            const PatchOffer offer{.baseCrc = test::CrcTextOf(*file.before),
                                   .size = patch.size(),
                                   .sha256 = Sha256Of(patch)};
            WriteFile(updates / PatchRelativePath(file.path, offer), patch);
            const FilePatches patches{.fileSize = file.after.size(),
                                      .fileSha256 = Sha256Of(file.after),
                                      .offers = {offer}};
            section += "F" + std::to_string(i + 1) + "=" + FilePatchesText(patches) + "\r\n";
        }
        WriteFile(updates / "updates.lst", ReadFile(updates / "updates.lst") + section);
    }

    // The game folder as it was before the update: old files, a file of the player's that no
    // list names, the launcher and its settings.
    void MakeStaleGame(const std::string& updatesUrl) {
        fs::remove_all(game);
        fs::create_directories(game / "system");
        fs::create_directories(game / "data");
        for (const auto& file : files) {
            if (file.before) {
                WriteFile(LocalPath(game, file.path), *file.before);
            }
        }
        WriteFile(game / "system" / "user.cfg", kPlayersOwn);
        fs::copy_file(VESTREL_E2E_OLD_LAUNCHER, game / kLauncherName);
        fs::permissions(game / kLauncherName, fs::perms::owner_all);
        WriteFile(game / "updater.ini",
                  "[main]\r\nNewsUrl=http://127.0.0.1:1/\r\nUpdatesUrl=" + updatesUrl + "\r\n");
    }

    pid_t Start(const fs::path& log) {
        const pid_t pid = children.Start(game / kLauncherName, root.Path(),
                                         {"VESTREL_DRIVER_LOG=" + log.string()});
        EXPECT_GT(pid, 0);
        return pid;
    }

    static bool Says(const fs::path& log, const std::string& text) {
        std::error_code error;
        return fs::exists(log, error) && ReadFile(log).find(text) != std::string::npos;
    }

    // A whole run, closed like the window once it says the run ended; its duration.
    std::chrono::milliseconds RunToTheEnd(const fs::path& log) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Start(log);
        EXPECT_TRUE(children.WaitFor([&] { return Says(log, "run ended"); }, 120s)) << ReadLog(log);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(children.WaitFor([&] { return children.Ended(pid); }, 30s));
        if (children.Ended(pid)) {
            EXPECT_TRUE(WIFEXITED(children.Status(pid)) && WEXITSTATUS(children.Status(pid)) == 0)
                << ReadLog(log);
        }
        return took;
    }

    static std::string ReadLog(const fs::path& log) {
        std::error_code error;
        return fs::exists(log, error) ? ReadFile(log) : std::string("(no log)");
    }

    // Every listed file old or new, the player's file untouched, nothing but known names in
    // the game folder and nothing beside it; how many files are new.
    int CheckOldOrNew(const std::string& when) {
        int current = 0;
        std::set<fs::path> expected = {
            game / kLauncherName,        game / "updater.ini", game / "running-version",
            game / "updates.lst",        game / "system",      game / "data",
            game / "system" / "user.cfg"};
        for (const auto& file : files) {
            const fs::path local = LocalPath(game, file.path);
            expected.insert(local);
            std::error_code error;
            if (!fs::exists(local, error)) {
                EXPECT_FALSE(file.before) << when << ": " << file.path << " went missing";
                continue;
            }
            const std::string content = ReadFile(local);
            if (content == file.after) {
                ++current;
            } else {
                EXPECT_TRUE(file.before && content == *file.before)
                    << when << ": " << file.path << " is neither old nor new (" << content.size()
                    << " bytes)";
            }
        }
        EXPECT_EQ(ReadFile(game / "system" / "user.cfg"), kPlayersOwn) << when;
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            // An archive being downloaded is kept beside its file until it is unpacked, and
            // a download cut short under a name of its own; either may also be caught while
            // it is being named (".<name>.utmp.vestrel-new"), which the next run removes.
            const std::string name = entry.path().filename().string();
            const bool beingNamed = name.starts_with(".") && (name.ends_with(".utmp.vestrel-new") ||
                                                              name.ends_with(".upart.vestrel-new"));
            const bool download = entry.path().extension() == ".utmp" || beingNamed;
            const bool part = entry.path().extension() == ".upart";
            // The console launcher writes its running-version in one replacement too, and the
            // list arrives as one; a kill between naming the new file and moving it leaves that
            // name, which the next write of the same file takes over.
            const bool version = name == ".running-version.vestrel-new";
            const bool list = name == ".updates.lst.vestrel-new";
            EXPECT_TRUE(expected.count(entry.path()) > 0 || download || part || version || list ||
                        IsNamedNewFile(entry))
                << when << ": unexpected " << entry.path();
        }
        for (const auto& entry : fs::directory_iterator(root.Path())) {
            EXPECT_EQ(entry.path(), game) << when << ": written outside the game folder";
        }
        for (const auto& [path, bytes] : served) {
            EXPECT_EQ(ReadFile(path), bytes) << when << ": the update directory changed";
        }
        return current;
    }

    // A new file killed between getting its name and being moved over its target is whole.
    bool IsNamedNewFile(const fs::directory_entry& entry) const {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".vestrel-new";
        if (!name.starts_with(".") || !name.ends_with(suffix)) {
            return false;
        }
        const fs::path target =
            entry.path().parent_path() / name.substr(1, name.size() - 1 - suffix.size());
        const std::string content = ReadFile(entry.path());
        for (const auto& file : files) {
            if (LocalPath(game, file.path) == target) {
                return content == file.after;
            }
        }
        return false;
    }

    static inline const std::string kPlayersOwn = "[keys]\r\nJump=Space\r\n";

    test::TempDir root;  // holds the game folder and nothing else
    test::TempDir updates;
    test::TempDir logs;
    fs::path game = root / "game";
    std::vector<GameFile> files;
    std::vector<std::pair<fs::path, std::string>> served;
    test::ChildProcesses children;
};

TEST_P(KilledUpdateRuns, EveryFileIsOldOrNewAndTheNextRunRepairs) {
    test::TestHttpServer server(updates.Path());

    // One run without a kill: how long a run takes, and that it brings everything up to date.
    MakeStaleGame(server.BaseUrl());
    const auto runTime = RunToTheEnd(logs / "whole.log");
    ASSERT_EQ(CheckOldOrNew("after a whole run"), static_cast<int>(files.size()))
        << ReadLog(logs / "whole.log");
    std::printf("a whole run takes %lld ms\n", static_cast<long long>(runTime.count()));
    if (GetParam()) {
        EXPECT_EQ(server.Requests("/data/Pack0.pak.7z"), 0) << "the pack came by its archive";
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, runTime.count() * 11 / 10);
    int untouched = 0;
    int partway = 0;
    int finished = 0;
    for (int trial = 0; trial < kTrials && !HasFatalFailure(); ++trial) {
        const std::string name = "trial " + std::to_string(trial);
        MakeStaleGame(server.BaseUrl());
        const int before = CheckOldOrNew(name + " before the run");
        const fs::path log = logs / (name + ".log");
        const pid_t pid = Start(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(children.WaitFor([&] { return children.Ended(pid); }, 10s));

        const int current = CheckOldOrNew(name + " after the kill");
        (current == before                           ? untouched
         : current == static_cast<int>(files.size()) ? finished
                                                     : partway)++;
        RunToTheEnd(logs / (name + " repair.log"));
        EXPECT_EQ(CheckOldOrNew(name + " after the next run"), static_cast<int>(files.size()))
            << ReadLog(log) << ReadLog(logs / (name + " repair.log"));
        EXPECT_FALSE(fs::exists(game / "updates.lst"));
        // The next run leaves no download and nothing under a commit name: it unpacked or
        // removed every download, whole or caught while being named.
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            EXPECT_NE(entry.path().extension(), ".utmp") << name << ": left after the next run";
            EXPECT_FALSE(entry.path().filename().string().ends_with(".vestrel-new"))
                << name << ": left after the next run: " << entry.path();
        }
    }
    std::printf("%d kills: %d before any file changed, %d part-way, %d after the last file\n",
                kTrials, untouched, partway, finished);
}

INSTANTIATE_TEST_SUITE_P(, KilledUpdateRuns, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByPatches" : "ByArchives";
                         });

// The options are saved in one replacement of the file, so a kill at any moment leaves the
// file as it was before that save or as the save made it.
TEST(KilledOptionSaves, TheFileIsAlwaysOneWholeSave) {
    test::TempDir folder;
    const fs::path file = folder / "option.ini";
    const std::string initial =
        "; written by the game\r\n[Video]\r\nGamePlayViewportX=800\r\nGamePlayViewportY=600\r\n"
        "ColorBits=32\r\nRefreshRate=60\r\nIsKeepMinFrameRate=true\r\nStartupFullScreen=false\r\n"
        "Gamma=1.0\r\n\r\n[Game]\r\nPartyLooting=0\r\nChatFilter=1\r\n";

    // The two saves the saver alternates, as this build writes them.
    const fs::path scratch = folder / "scratch.ini";
    WriteFile(scratch, initial);
    const auto& [first, second] = test::kOptionChoices;
    WriteProfileStrings(scratch, first);
    const std::string savedFirst = ReadFile(scratch);
    WriteProfileStrings(scratch, second);
    const std::string savedSecond = ReadFile(scratch);
    fs::remove(scratch);

    test::ChildProcesses children;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(0, 40);
    int changed = 0;
    int namedLeft = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        WriteFile(file, initial);
        const pid_t pid =
            children.Start(VESTREL_E2E_OPTIONS_SAVER, folder.Path(), {}, {"option.ini"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(children.WaitFor([&] { return children.Ended(pid); }, 10s));
        ASSERT_TRUE(WIFSIGNALED(children.Status(pid))) << "the saver ended on its own";

        const std::string now = ReadFile(file);
        EXPECT_TRUE(now == initial || now == savedFirst || now == savedSecond)
            << "trial " << trial << ":\n"
            << now;
        changed += now != initial ? 1 : 0;
        // A kill between naming a save and moving it in place leaves it under a name of its
        // own, whole; the next save takes that name over.
        const fs::path named = folder / ".option.ini.vestrel-new";
        if (fs::exists(named)) {
            ++namedLeft;
            const std::string left = ReadFile(named);
            EXPECT_TRUE(left == savedFirst || left == savedSecond) << "trial " << trial;
        }
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            EXPECT_TRUE(entry.path() == file || entry.path() == named)
                << "trial " << trial << ": left behind " << entry.path();
        }
    }
    // One more save leaves nothing beside the file.
    WriteProfileStrings(file, first);
    EXPECT_EQ(ReadFile(file), savedFirst);
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        EXPECT_EQ(entry.path(), file) << "left behind after a save";
    }
    std::printf("%d kills, %d after at least one save, %d between naming a save and moving it\n",
                kTrials, changed, namedLeft);
}

}  // namespace
}  // namespace vestrel
