// One update run on its own (GetUpdate on a worker thread, the test's thread as the UI
// thread) against a real HTTP server on 127.0.0.1 serving real 7z archives: which archives it
// asks for, the game folder's whole tree afterwards, and how the run ends on the window.
#include "worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recording_view.h"
#include "temp_dir.h"
#include "test_dispatcher.h"
#include "test_http_server.h"
#include "update_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ListedFile;

// Every file below folder (paths with "/"), with its content.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            tree[item.path().lexically_relative(folder).generic_string()] =
                test::ReadFile(item.path());
        }
    }
    return tree;
}

constexpr const char* kFinished = "Finished";

struct RunCase {
    const char* label = "";
    std::map<std::string, std::string> before{};  // the game folder before the run
    std::vector<ListedFile> published{};          // packed, served and listed in this order
    // Changes to what is served and listed: a damaged archive, a fault, an entry added.
    std::function<void(test::UpdateDirectory&, test::TestHttpServer&,
                       std::vector<std::string>& entries)>
        change = nullptr;
    bool stopFirst = false;                      // the stop is asked for before the run starts
    std::map<std::string, std::string> after{};  // the game folder after the run, every file
    std::set<std::string> requested{};           // the archives asked for, no others
    std::vector<std::string> messages{};         // paths of "Error while downloading" messages
    std::string status{};                        // the status line the run ends with
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.label;
}

class WorkerTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(WorkerTest, FetchesWhatDiffersAndEndsAsTheWindowExpects) {
    const RunCase& c = GetParam();
    test::TempDir game;
    test::TempDir updates;
    for (const auto& [path, content] : c.before) {
        test::WriteFile(game / path, content);
    }
    test::UpdateDirectory published(updates.Path());
    for (const ListedFile& file : c.published) {
        published.Add(file);
    }
    test::TestHttpServer server(updates.Path());
    std::vector<std::string> files = published.Entries();
    if (c.change) {
        c.change(published, server, files);
    }

    test::TestDispatcher ui;
    test::RecordingView view;
    std::atomic<bool> stop{c.stopFirst};
    std::mutex logMutex;
    std::vector<std::string> log;
    RunContext context{
        .view = view,
        .ui = ui,
        .appDir = game.Path(),
        .sources = {.updatesUrl = server.BaseUrl()},
        .userAgent = "worker-test",
        .stopRequested = stop,
        .finishStatus = [](LauncherView& window) { window.SetStatusText(kFinished); },
        .log =
            [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                log.push_back(line);
            },
    };
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        GetUpdate(context, files);
        ended = true;
        ui.Wake();
    });
    const bool done = ui.PumpUntilFor([&] { return ended.load(); }, 60s);
    if (!done) {
        stop = true;
        ui.PumpUntil([&] { return ended.load(); });
    }
    worker.join();
    ASSERT_TRUE(done) << "the run did not end";

    EXPECT_EQ(TreeOf(game.Path()), c.after);
    std::set<std::string> requested;
    for (const std::string& path : server.RequestPaths()) {
        requested.insert(path);
    }
    EXPECT_EQ(requested, c.requested);
    std::vector<std::string> messages;
    for (const std::string& path : c.messages) {
        messages.push_back("Error while downloading " + server.Url(path));
    }
    EXPECT_EQ(view.Messages(), messages);

    // The finish step, whatever happened: the list is used up, both bars are empty, START and
    // the check are back, and the status line names what is left out of date.
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(view.StatusText(), c.status);
    EXPECT_TRUE(view.StartVisible());
    EXPECT_TRUE(view.CheckEnabled());
    EXPECT_EQ(view.FileGauge().Position(), 0);
    EXPECT_EQ(view.TotalGauge().Position(), 0);
    ASSERT_FALSE(view.TaskbarCalls().empty());
    EXPECT_EQ(view.TaskbarCalls().back(), c.status == kFinished ? "none" : "error 1000");
    EXPECT_EQ(view.CallsOffUiThread(), 0u);
    // One log line for each file left out of date, with its reason.
    std::lock_guard lock(logMutex);
    std::size_t failures = 0;
    for (const std::string& line : log) {
        failures += line.starts_with("could not update ") ? 1 : 0;
    }
    EXPECT_EQ(failures, c.status == kFinished ? 0u : 1u) << ::testing::PrintToString(log);
}

const RunCase kRuns[] = {
    {.label = "OnlyTheFilesThatDifferAreFetched",
     .before = {{"a.txt", "new a"}, {"sub/b.txt", "old b"}},
     .published = {{"a.txt", "new a"}, {"sub\\b.txt", "new b"}, {"c.txt", "new c"}},
     .after = {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"c.txt", "new c"}},
     .requested = {"/sub/b.txt.7z", "/c.txt.7z"},
     .status = kFinished},
    {.label = "AFailedDownloadFailsItsOwnFileOnly",
     .before = {{"a.txt", "old a"}, {"sub/b.txt", "old b"}},
     .published = {{"a.txt", "new a"}, {"sub\\b.txt", "new b"}, {"c.txt", "new c"}},
     .change =
         [](test::UpdateDirectory&, test::TestHttpServer& server, std::vector<std::string>&) {
             server.SetFault("/sub/b.txt.7z", Fault::Status(404));
         },
     .after = {{"a.txt", "new a"}, {"sub/b.txt", "old b"}, {"c.txt", "new c"}},
     .requested = {"/a.txt.7z", "/sub/b.txt.7z", "/c.txt.7z"},
     .messages = {"sub/b.txt.7z"},
     .status = "1 file could not be updated: sub\\b.txt"},
    // The download that could not be unpacked stays beside its file as it was served, for a
    // look; the next fetch of the file removes it.
    {.label = "ADamagedArchiveFailsItsOwnFileOnly",
     .before = {{"a.txt", "old a"}, {"sub/b.txt", "old b"}},
     .published = {{"a.txt", "new a"}, {"sub\\b.txt", "new b"}, {"c.txt", "new c"}},
     .change =
         [](test::UpdateDirectory& published, test::TestHttpServer&, std::vector<std::string>&) {
             test::WriteFile(published.ArchiveOf("sub\\b.txt"), "no archive at all");
         },
     .after = {{"a.txt", "new a"},
               {"sub/b.txt", "old b"},
               {"sub/b.txt.utmp", "no archive at all"},
               {"c.txt", "new c"}},
     .requested = {"/a.txt.7z", "/sub/b.txt.7z", "/c.txt.7z"},
     .status = "1 file could not be updated: sub\\b.txt"},
    {.label = "AMalformedEntryEndsTheRunThere",
     .before = {{"a.txt", "old a"}, {"c.txt", "old c"}},
     .published = {{"a.txt", "new a"}, {"c.txt", "new c"}},
     .change =
         [](test::UpdateDirectory&, test::TestHttpServer&, std::vector<std::string>& entries) {
             entries.insert(entries.begin() + 1, "b.txt|no fields");
         },
     // c's download may have started ahead; its file stays as it was, and nothing of the
     // download is left.
     .after = {{"a.txt", "new a"}, {"c.txt", "old c"}},
     .requested = {"/a.txt.7z", "/c.txt.7z"},
     .status = "1 file could not be updated: b.txt|no fields"},
    // The second entry names the first one's file in other letters: the first archive brought
    // it up to date, so the second one's (damaged here) is not unpacked.
    {.label = "AFileListedTwiceIsUnpackedOnce",
     .before = {{"data/x.dat", "old x"}},
     .published = {{"data\\x.dat", "new x"}},
     .change =
         [](test::UpdateDirectory&, test::TestHttpServer& server,
            std::vector<std::string>& entries) {
             std::string again = entries[0];
             again.replace(0, std::string("data\\x.dat").size(), "DATA\\X.DAT");
             entries.push_back(again);
             server.SetFault("/DATA/X.DAT.7z", Fault::Body("no archive at all"));
         },
     .after = {{"data/x.dat", "new x"}},
     .requested = {"/data/x.dat.7z", "/DATA/X.DAT.7z"},
     .status = kFinished},
    // What killed or failed runs left: the part of a file now up to date, the names files took
    // for the moment before their rename, a download that could not be unpacked, of a file
    // fetched again and of one up to date by now.
    {.label = "WhatEarlierRunsLeftGoes",
     .before = {{"a.txt", "new a"},
                {"a.txt.upart", "part of a"},
                {".a.txt.upart.vestrel-new", "part of a being named"},
                {"b.txt", "old b"},
                {".b.txt.utmp.vestrel-new", "download of b being named"},
                {"c.txt", "old c"},
                {"c.txt.utmp", "what a failed run could not unpack"},
                {"d.txt", "new d"},
                {"D.TXT.utmp", "what a failed run could not unpack, d put right since"}},
     .published = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}, {"d.txt", "new d"}},
     .after = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}, {"d.txt", "new d"}},
     .requested = {"/b.txt.7z", "/c.txt.7z"},
     .status = kFinished},
    {.label = "AStopBeforeTheFirstFileChangesNothing",
     .before = {{"a.txt", "old a"}},
     .published = {{"a.txt", "new a"}},
     .stopFirst = true,
     .after = {{"a.txt", "old a"}},
     .requested = {},
     .status = kFinished},
};

INSTANTIATE_TEST_SUITE_P(Runs, WorkerTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LocalCrcText, IsTheFilesCrcOrZeroWhereNoRegularFileStands) {
    test::TempDir dir;
    test::WriteFile(dir / "a.txt", "hello");
    test::WriteFile(dir / "empty", "");
    fs::create_directories(dir / "folder");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"a.txt", test::CrcTextOf("hello")},
        {"empty", "0"},
        {"folder", "0"},
        {"missing", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalCrcText(dir / c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vestrel
