// The download routine against a real HTTP server on 127.0.0.1: results, attempts, messages,
// the per-file bar and the target file for every kind of answer, stops, and the transport.
#include "http.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatched_view.h"
#include "recording_view.h"
#include "temp_dir.h"
#include "test_dispatcher.h"
#include "test_http_server.h"
#include "utf16.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ReadFile;
using test::RecordingView;
using test::TempDir;
using test::TestDispatcher;
using test::TestHttpServer;
using test::WriteFile;

// Written to the target before a download that must fail; reading the same text back afterwards
// shows that the target was left alone.
constexpr const char* kOldContent = "the file as it was";

// Names of the files in folder that a download left behind besides its target.
std::vector<std::string> Leftovers(const fs::path& folder, const fs::path& target) {
    // The error_code overload makes a missing or unreadable folder yield an end iterator, so the
    // result is then an empty list and not an exception.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path() != target) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// The test thread plays the UI thread and a real HTTP server answers. Members are constructed in
// the order declared and destroyed in reverse, so each must stay below those it is built from: the
// server after its folder, the view after window and dispatcher, the client last of all these.
class HttpGetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "out");
        WriteFile(m_dir / "www" / "files" / "a.dll.7z", "archive bytes");
    }

    // Runs the download on a worker thread, as an update run does, while this (UI) thread
    // performs its hand-overs.
    bool GetOnWorker(const std::string& url, const fs::path& target) {
        // Only the flag is atomic. The plain result is written before the flag is set and read
        // after the join, so the two threads never touch it at the same time.
        std::atomic<bool> ended{false};
        bool result = false;
        std::thread worker([&] {
            result = m_client.HTTPGetFile(url, target);
            ended = true;
            // The end of the worker is not itself a hand-over, so the pump is woken to look at the
            // flag again.
            m_ui.Wake();
        });
        const bool finished = m_ui.PumpUntilFor([&] { return ended.load(); }, 60s);
        if (!finished) {
            // After the time limit the pump goes on without one, because the worker may still need
            // its hand-overs performed before it can return; joining without pumping could block
            // both threads.
            m_stop = true;  // do not hang the test run
            m_ui.PumpUntil([&] { return ended.load(); });
        }
        worker.join();
        m_ui.PumpPending();  // progress posted after the last waited-for call
        EXPECT_TRUE(finished) << "download did not end";
        return result;
    }

    // Checks what every call leaves: the bar at 0, after the message if there is one, no
    // partial file, and the window touched only on the UI thread.
    void ExpectCleanEnd(const fs::path& target) {
        // The recorded calls pile up until ClearCalls, so a test that downloads repeatedly must
        // clear them for the last entry to belong to the download being checked.
        EXPECT_EQ(m_window.FileGauge().Position(), 0);
        // back() on an empty list is undefined, hence the fatal check. It leaves only this helper;
        // the calling test carries on.
        ASSERT_FALSE(m_window.Calls().empty());
        EXPECT_EQ(m_window.Calls().back(), "SetFileProgress(0)");
        EXPECT_EQ(m_window.CallsOffUiThread(), 0u);
        EXPECT_TRUE(Leftovers(target.parent_path(), target).empty());
    }

    // Counts resets of the bar, which are expected once per attempt. A call stopped before it
    // starts also resets the bar once, although it sends no request.
    int Attempts() const { return static_cast<int>(m_window.Count("SetFileProgress")); }

    TempDir m_dir;
    TestHttpServer m_server{m_dir / "www"};
    TestDispatcher m_ui;
    RecordingView m_window;
    DispatchedView m_view{m_window, m_ui};
    std::atomic<bool> m_stop{false};
    HttpClient m_client{m_view, m_ui, m_stop, "Vestrel"};
    fs::path m_target = m_dir / "out" / "file.bin";
};

struct FaultCase {
    const char* name;
    // Pairs of a request path and the faults served there, one per request in order. Rows with a
    // single failing fault expect it on all four attempts.
    std::vector<std::pair<std::string, std::vector<Fault>>> faults;
    std::string url;  // "{server}" and "{dir}" are replaced
    bool ok;
    int attempts;                     // attempts the download made (SetFileProgress(0) count)
    int requests;                     // requests for /f at the server; -1: not checked
    // Must be set in every row with ok true, since the test dereferences it there without a check.
    std::optional<std::string> body;  // the target's content after success
};

std::string Generated(std::size_t size) {
    return TestHttpServer::GeneratedBytes(0, size);
}

std::vector<FaultCase> FaultCases() {
    using F = Fault;
    // Each row gives name, faults, address, ok, attempts, requests and body. A final {} is an
    // unset body, while "" expects a file that exists and is empty. The redirect chain counts one
    // request because only /f is counted, not the hops; the loop passes /f an unstated number of
    // times per attempt, so its count is left unchecked.
    return {
        {"body", {{"/f", {F::Body("hello")}}}, "{server}f", true, 1, 1, "hello"},
        {"empty body", {{"/f", {F::Body("")}}}, "{server}f", true, 1, 1, ""},
        {"file from the folder", {}, "{server}files/a.dll.7z", true, 1, -1, "archive bytes"},
        {"404 page", {{"/f", {F::Status(404)}}}, "{server}f", false, 4, 4, {}},
        {"missing file", {}, "{server}nothing.7z", false, 4, -1, {}},
        {"500 page", {{"/f", {F::Status(500)}}}, "{server}f", false, 4, 4, {}},
        {"redirect chain",
         {{"/f", {F::Redirect("/r1")}},
          {"/r1", {F::Redirect("/r2", 301)}},
          {"/r2", {F::Redirect("{server}r3", 307)}},
          {"/r3", {F::Body("moved")}}},
         "{server}f",
         true,
         1,
         1,
         "moved"},
        {"redirect loop",
         {{"/f", {F::Redirect("/loop")}}, {"/loop", {F::Redirect("/f")}}},
         "{server}f",
         false,
         4,
         -1,
         {}},
        {"body cut short", {{"/f", {F::CutShort(100000, 40000)}}}, "{server}f", false, 4, 4, {}},
        {"stalled body", {{"/f", {F::Stall(100000, 30000)}}}, "{server}f", false, 4, 4, {}},
        {"slow trickle",
         {{"/f", {F::Trickle(64 * 1024, 4096, 5ms)}}},
         "{server}f",
         true,
         1,
         1,
         Generated(64 * 1024)},
        {"large body",
         {{"/f", {F::Generated(6 << 20)}}},
         "{server}f",
         true,
         1,
         1,
         Generated(6 << 20)},
        {"two failures then a body",
         {{"/f", {F::CutShort(5000, 10), F::Status(500), F::Body("third time")}}},
         "{server}f",
         true,
         3,
         3,
         "third time"},
        {"empty address", {}, "", false, 4, -1, {}},
        {"malformed address", {}, "http://", false, 4, -1, {}},
        {"unsupported scheme", {}, "gopher://127.0.0.1/x", false, 4, -1, {}},
        {"local file", {}, "file://{dir}/www/files/a.dll.7z", true, 1, -1, "archive bytes"},
        {"missing local file", {}, "file://{dir}/www/none.7z", false, 4, -1, {}},
    };
}

// A folder as a file URL's path names it: "/C:/folder" on Windows, the path itself elsewhere.
std::string FileUrlPath(const fs::path& folder) {
#ifdef _WIN32
    return "/" + Utf8FromPath(folder.generic_wstring());
#else
    return folder.string();
#endif
}

// Works on its own copy of the text. The placeholders exist because the server's address and the
// temporary folder are known only at run time. The base address must end in a slash, as
// "{server}f" has to become a request for /f.
std::string Expand(std::string text, const TestHttpServer& server, const TempDir& dir) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{server}", server.BaseUrl()},
          std::pair<std::string, std::string>{"{dir}", FileUrlPath(dir.Path())}}) {
        // Searches from the start after each replacement, so a value that contained its own key
        // would loop forever.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// Every kind of answer ends with the right result, attempts and message, the bar at 0, and
// the target either replaced whole or left as it was.
TEST_F(HttpGetFileTest, EveryAnswerEndsWithTheRightResultAndNoDamagedTarget) {
    // Keeps the stalled row short, as each of its four attempts has to wait out this limit. The
    // trickle row pauses only 5 ms at a time, well below it, so slow but steady data must not
    // count as a stall.
    m_client.SetStallLimit(300ms);
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so faults, request counts and recorded calls of the previous
        // row must go first; otherwise attempts and messages would add up.
        m_server.ClearFaults();
        m_server.ResetCounts();
        m_window.ClearCalls();
        for (const auto& [path, faults] : c.faults) {
            // The table row is const, so the placeholders, such as the one in a redirect's
            // destination, are filled in on a copy.
            std::vector<Fault> expanded = faults;
            for (Fault& fault : expanded) {
                fault.text = Expand(fault.text, m_server, m_dir);
            }
            m_server.SetFaultSequence(path, expanded);
        }
        // Rewritten for each row because a successful row before it has replaced the content.
        WriteFile(m_target, kOldContent);
        const std::string url = Expand(c.url, m_server, m_dir);

        EXPECT_EQ(GetOnWorker(url, m_target), c.ok);

        EXPECT_EQ(Attempts(), c.attempts);
        if (c.requests >= 0) {
            EXPECT_EQ(m_server.Requests("/f"), c.requests);
        }
        // One message for the whole download, not one per attempt, and it carries the expanded
        // address. For the empty address the text simply ends after the blank.
        const std::vector<std::string> expectedMessages =
            c.ok ? std::vector<std::string>{}
                 : std::vector<std::string>{"Error while downloading " + url};
        EXPECT_EQ(m_window.Messages(), expectedMessages);
        EXPECT_EQ(ReadFile(m_target), c.ok ? *c.body : std::string(kOldContent));
        ExpectCleanEnd(m_target);
    }
}

TEST_F(HttpGetFileTest, AFailureWithoutAnEarlierFileCreatesNone) {
    // No old content is written here, so the 500 bytes that do arrive must not show up under the
    // target's name.
    m_server.SetFault("/f", Fault::CutShort(1000, 500));
    EXPECT_FALSE(GetOnWorker(m_server.Url("f"), m_target));
    EXPECT_FALSE(fs::exists(m_target));
    ExpectCleanEnd(m_target);
}

TEST_F(HttpGetFileTest, ATargetInAMissingFolderFailsFourTimesAndCreatesNoFolder) {
    const fs::path target = m_dir / "missing" / "file.bin";
    const std::string url = m_server.Url("files/a.dll.7z");
    // Both ways of calling must behave alike: on a worker with this thread pumping, and directly
    // on this thread.
    for (const bool onWorker : {true, false}) {
        SCOPED_TRACE(onWorker ? "worker" : "UI thread");
        m_server.ResetCounts();
        m_window.ClearCalls();
        const bool ok = onWorker ? GetOnWorker(url, target) : m_client.HTTPGetFile(url, target);
        EXPECT_FALSE(ok);
        // The server sees all four requests, so the unusable target does not keep an attempt from
        // reaching it.
        EXPECT_EQ(m_server.Requests("/files/a.dll.7z"), 4);
        EXPECT_EQ(Attempts(), 4);
        EXPECT_EQ(m_window.Messages(), std::vector<std::string>{"Error while downloading " + url});
        EXPECT_FALSE(fs::exists(m_dir / "missing"));
        EXPECT_EQ(m_window.FileGauge().Position(), 0);
    }
}

TEST_F(HttpGetFileTest, AnUnreachableServerFailsFourTimesAndKeepsTheTarget) {
    std::string url;
    {
        // The inner scope destroys the server before the download starts, leaving an address with
        // a valid form and no listener.
        TestHttpServer gone;  // its port is free again once it has stopped
        url = gone.Url("updates.lst");
    }
    WriteFile(m_target, kOldContent);
    EXPECT_FALSE(m_client.HTTPGetFile(url, m_target));
    EXPECT_EQ(Attempts(), 4);
    EXPECT_EQ(m_window.Messages(), std::vector<std::string>{"Error while downloading " + url});
    EXPECT_EQ(ReadFile(m_target), kOldContent);
    ExpectCleanEnd(m_target);
}

// A stop ends the download at once, even inside a stalled body, with no further attempt, no
// message, the bar at 0 and the target as it was.
TEST_F(HttpGetFileTest, AStopDuringTheSecondAttemptsStalledBodyEndsTheCallAtOnce) {
    // The first attempt gets 100000 of 1048576 bytes and fails; the second gets 200000 and then
    // hangs. The stop thus falls into a retry with part of the body already received.
    m_server.SetFaultSequence("/f",
                              {Fault::CutShort(1 << 20, 100000), Fault::Stall(1 << 20, 200000)});
    WriteFile(m_target, kOldContent);

    std::atomic<bool> ended{false};
    // Starts as true so that the false checked below can only come from the download.
    bool result = true;
    // GetOnWorker is not used because it returns only after the download has ended, and this test
    // has to act in the middle of it.
    std::thread worker([&] {
        result = m_client.HTTPGetFile(m_server.Url("f"), m_target);
        ended = true;
        m_ui.Wake();
    });
    // Waits until the server has really reached the stall, so the measured time starts inside the
    // hanging body and not during the first attempt.
    const bool stalled = m_ui.PumpUntilFor([&] { return m_server.StallsReached() >= 1; }, 20s);
    const auto stopAt = std::chrono::steady_clock::now();
    m_stop = true;
    const bool finished = m_ui.PumpUntilFor([&] { return ended.load(); }, 20s);
    const auto elapsed = std::chrono::steady_clock::now() - stopAt;
    if (!finished) {
        // Frees the hanging response so that the worker can return and be joined even when the
        // stop had no effect.
        m_server.ReleaseStalls();
        m_ui.PumpUntil([&] { return ended.load(); });
    }
    worker.join();
    m_ui.PumpPending();

    // The fatal checks come after the join: they return from the test, and destroying a thread
    // that is still joinable terminates the process.
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(finished);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::printf("stop to end of a stalled download: %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);  // generous: the loop looks at the flag every 25 ms
    EXPECT_FALSE(result);
    EXPECT_EQ(m_server.Requests("/f"), 2);
    EXPECT_EQ(Attempts(), 2);
    EXPECT_TRUE(m_window.Messages().empty());
    EXPECT_EQ(ReadFile(m_target), kOldContent);
    ExpectCleanEnd(m_target);
}

TEST_F(HttpGetFileTest, AStopBeforeTheCallMakesNoRequest) {
    m_stop = true;
    EXPECT_FALSE(GetOnWorker(m_server.Url("files/a.dll.7z"), m_target));
    EXPECT_EQ(m_server.TotalRequests(), 0);
    // Compares the whole list, so a message or a progress call would fail the test as well.
    EXPECT_EQ(m_window.Calls(), std::vector<std::string>{"SetFileProgress(0)"});
    EXPECT_FALSE(fs::exists(m_target));
}

// On the UI thread the download keeps the window alive: it performs the worker's pending
// hand-overs while it waits, and a close that comes in there ends it.
TEST_F(HttpGetFileTest, OnTheUiThreadTheDownloadPumpsAndSeesACloseArrivingMeanwhile) {
    m_server.SetFault("/updates.lst", Fault::Stall(50000, 1000));
    std::atomic<bool> invoked{false};
    std::thread other([&] { m_ui.Invoke([&] { invoked = true; }); });
    // The hand-over must be queued before the download begins; from then on only the download's
    // own pumping can perform it.
    while (m_ui.PendingCount() == 0) {
        std::this_thread::yield();
    }
    m_ui.SetPumpHook([&] {
        // Stops only once both have happened, the hand-over performed and the body stalled, so the
        // test cannot pass through an early stop.
        if (invoked && m_server.StallsReached() >= 1) {
            m_stop = true;  // as the close handler does
        }
    });

    const bool ok = m_client.HTTPGetFile(m_server.Url("updates.lst"), m_target);
    // The hook captures locals of this test, so it is removed before they go out of scope.
    m_ui.SetPumpHook(nullptr);
    other.join();

    EXPECT_FALSE(ok);
    EXPECT_TRUE(invoked.load());
    EXPECT_EQ(m_server.Requests("/updates.lst"), 1);
    EXPECT_TRUE(m_window.Messages().empty());
    EXPECT_FALSE(fs::exists(m_target));
    ExpectCleanEnd(m_target);
}

TEST_F(HttpGetFileTest, ProgressFromAWorkerIsCoalescedAndCountsTheBytes) {
    constexpr std::uint64_t kSize = 100ull << 20;
    m_server.SetFault("/big.7z", Fault::Generated(kSize));
    ASSERT_TRUE(GetOnWorker(m_server.Url("big.7z"), m_target));

    const auto posts = m_ui.PostedCount();
    std::printf("hand-overs for a 100 MB body: %zu\n", posts);
    EXPECT_LT(posts, 120u);
    std::uint64_t counted = 0;
    for (const std::string& call : m_window.Calls("AddFileProgress")) {
        // Takes the number from a recorded call such as "AddFileProgress(4096)": parsing starts
        // after the bracket and stops at the closing one.
        counted += std::stoull(call.substr(call.find('(') + 1));
    }
    // An upper bound only: the reported bytes may fall short of the body but must not exceed it.
    EXPECT_LE(counted, kSize);
    // The worker posts its progress and never waits for the UI thread to perform it.
    EXPECT_EQ(m_ui.InvokedCount(), 0u);
    EXPECT_EQ(fs::file_size(m_target), kSize);
    {
        std::ifstream file(m_target, std::ios::binary);
        ASSERT_TRUE(file.is_open());
        // Samples the start, the middle and the last 4096 bytes: offsets 0, 52428807 and
        // 104853504. The extra 7 puts the middle sample off any round block boundary, so misplaced
        // blocks would show.
        for (const std::uint64_t offset : {std::uint64_t{0}, kSize / 2 + 7, kSize - 4096}) {
            std::string bytes(4096, '\0');
            file.seekg(static_cast<std::streamoff>(offset));
            ASSERT_TRUE(file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
            EXPECT_EQ(bytes, TestHttpServer::GeneratedBytes(offset, bytes.size()));
        }
    }
    ExpectCleanEnd(m_target);
}

TEST_F(HttpGetFileTest, TheBarMovesDuringASlowBodyAndIsBackAtZeroAtTheEnd) {
    // 200 KiB in pieces of 8 KiB makes 25 pieces, about a quarter of a second with 10 ms pauses,
    // long enough for progress to be reported more than once.
    m_server.SetFault("/f", Fault::Trickle(200 * 1024, 8 * 1024, 10ms));
    m_view.SetFileProgressMax(200 * 1024);
    ASSERT_TRUE(GetOnWorker(m_server.Url("f"), m_target));
    const auto adds = m_window.Calls("AddFileProgress");
    EXPECT_GE(adds.size(), 2u);
    EXPECT_LE(adds.size(), 101u);
    ExpectCleanEnd(m_target);
}

TEST_F(HttpGetFileTest, ConsecutiveDownloadsShareOneConnectionAndNameTheLauncher) {
    for (int i = 0; i < 5; ++i) {
        const fs::path target = m_dir / "out" / ("copy" + std::to_string(i));
        ASSERT_TRUE(m_client.HTTPGetFile(m_server.Url("files/a.dll.7z"), target));
        EXPECT_EQ(ReadFile(target), "archive bytes");
    }
    EXPECT_EQ(m_server.Requests("/files/a.dll.7z"), 5);
    // Holds only because the same client object serves all five downloads and keeps its connection
    // open between them.
    EXPECT_EQ(m_server.Connections(), 1);
    EXPECT_EQ(m_server.LastRequestHeader("User-Agent"), "Vestrel");
}

// Sets (value) or removes (nullptr) a variable of this process's environment.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes it; names are matched without regard to case.
    ::_putenv_s(name, value ? value : "");
#else
    // The last argument of setenv makes it overwrite an existing value.
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

TEST_F(HttpGetFileTest, TheEnvironmentsProxyIsUsed) {
    // A client sends a plain HTTP proxy the full address in the request line, so the fault is
    // keyed by the whole URL and not by a path. Names under .invalid never resolve, so only the
    // proxy can make this download succeed.
    m_server.SetFault("http://updates.vestrel.invalid/updates.lst", Fault::Body("via proxy"));
    const char* const names[] = {"http_proxy", "no_proxy", "NO_PROXY"};
    // Holds copies, since the pointer from getenv may become invalid once the environment changes.
    // An unset variable is kept apart from an empty one.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = ::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    SetVariable("http_proxy", m_server.BaseUrl().c_str());
    // An inherited exception list could exempt the host from the proxy, so both spellings are
    // cleared.
    SetVariable("no_proxy", nullptr);
    SetVariable("NO_PROXY", nullptr);

    // The result is checked only after the variables are restored, so that later tests in this
    // process see the environment as it was.
    const bool ok = m_client.HTTPGetFile("http://updates.vestrel.invalid/updates.lst", m_target);

    for (std::size_t i = 0; i < saved.size(); ++i) {
        SetVariable(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFile(m_target), "via proxy");
}

// Builds its own objects and not the fixture's, because this server needs a certificate and key.
// The file exists on the server, so the failure comes from the certificate and not from a missing
// page.
TEST(HttpsGetFile, AServerCertificateThatIsNotTrustedFails) {
    TempDir dir;
    WriteFile(dir / "www" / "updates.lst", "[files]\n");
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so nothing after it runs on Windows.
    GTEST_SKIP() << "the test server's TLS needs OpenSSL, which the Windows build has not";
#else
    const fs::path data = VESTREL_TEST_DATA_DIR;
    TestHttpServer server(dir / "www", data / "self_signed_cert.pem", data / "self_signed_key.pem");
    TestDispatcher ui;
    RecordingView window;
    DispatchedView view(window, ui);
    std::atomic<bool> stop{false};
    HttpClient client(view, ui, stop, "Vestrel");
    const fs::path target = dir / "updates.lst";

    EXPECT_FALSE(client.HTTPGetFile(server.Url("updates.lst"), target));
    EXPECT_EQ(window.Messages(),
              std::vector<std::string>{"Error while downloading " + server.Url("updates.lst")});
    EXPECT_FALSE(fs::exists(target));
#endif
}

}  // namespace
}  // namespace vestrel
