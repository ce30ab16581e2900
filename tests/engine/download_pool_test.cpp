// Parallel downloads against a real HTTP server on 127.0.0.1: bodies arrive whole and unnamed
// until taken, a slow download holds up none of the others, failed attempts are retried up to
// four times, and a stop ends everything at once.
#include "download_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "seven_zip.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::ReadFile;
using test::TempDir;
using test::TestHttpServer;
using test::WriteFile;

class DownloadPoolTest : public ::testing::Test {
protected:
    // Waits up to limit for key's result.
    static DownloadPool::Result Await(DownloadPool& pool, std::size_t key,
                                      std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto result = pool.WaitFor(key, 50ms)) {
                return std::move(*result);
            }
        }
        ADD_FAILURE() << "download " << key << " never ended";
        return {};
    }

    std::string Name(std::size_t i) { return "f" + std::to_string(i) + ".7z"; }

    TempDir served;
    TempDir local;
    TestHttpServer server{served.Path()};
    std::atomic<bool> stop{false};
};

TEST_F(DownloadPoolTest, ManyDownloadsArriveWholeOverAFewConnections) {
    constexpr std::size_t kFiles = 40;
    for (std::size_t i = 0; i < kFiles; ++i) {
        WriteFile(served / Name(i), test::RandomBytes(1000 + i * 997, static_cast<unsigned>(i)));
    }
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 4});
    for (std::size_t i = 0; i < kFiles; ++i) {
        pool.Submit(i, server.Url(Name(i)), local / (Name(i) + ".utmp"));
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        DownloadPool::Result result = Await(pool, i);
        ASSERT_TRUE(result.ok) << i << ": " << result.error;
        // Nothing is named before it is taken.
        EXPECT_FALSE(fs::exists(local / (Name(i) + ".utmp")));
        result.body->Commit();
        EXPECT_EQ(ReadFile(local / (Name(i) + ".utmp")), ReadFile(served / Name(i))) << i;
    }
    EXPECT_EQ(server.TotalRequests(), static_cast<int>(kFiles));
    EXPECT_GT(server.Connections(), 1);
    EXPECT_LE(server.Connections(), 4);
}

// The connections opened ahead are those the downloads take, and they stay open while a
// single download runs, ready for the many that may follow it.
TEST_F(DownloadPoolTest, ConnectionsOpenedAheadServeTheDownloadsThatFollow) {
    constexpr long kConnections = 8;
    constexpr std::size_t kFiles = 8;
    for (std::size_t i = 0; i < kFiles; ++i) {
        WriteFile(served / Name(i), test::RandomBytes(5000, static_cast<unsigned>(i)));
    }
    // Connections that the server closes never count against the pool.
    TestHttpServer patient(served.Path(), 60s);
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = kConnections});
    pool.Preconnect(patient.Url("updates.lst"));
    pool.Preconnect(patient.Url("updates.lst"));       // only the first call opens any
    pool.Preconnect("file:///nothing/to/open/ahead");  // only HTTP connections are opened
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (patient.HeadRequests() < kConnections && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    pool.Submit(kFiles, patient.Url(Name(0)), local / "alone.utmp");
    ASSERT_TRUE(Await(pool, kFiles).ok);
    for (std::size_t i = 0; i < kFiles; ++i) {
        pool.Submit(i, patient.Url(Name(i)), local / (Name(i) + ".utmp"));
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        DownloadPool::Result result = Await(pool, i);
        ASSERT_TRUE(result.ok) << i << ": " << result.error;
        result.body->Commit();
        EXPECT_EQ(ReadFile(local / (Name(i) + ".utmp")), ReadFile(served / Name(i))) << i;
    }
    EXPECT_EQ(patient.HeadRequests(), kConnections);
    EXPECT_EQ(patient.TotalRequests(), static_cast<int>(kFiles) + 1);
    EXPECT_EQ(patient.Connections(), kConnections);
}

// A list that moved to a mirror half way has the mirror's connections opened too.
TEST_F(DownloadPoolTest, EachAddressHasItsConnectionsOpenedAheadOnce) {
    constexpr long kConnections = 3;
    TestHttpServer first(served.Path(), 60s);
    TestHttpServer mirror(served.Path(), 60s);
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = kConnections});
    pool.Preconnect(first.Url("updates.lst"));
    pool.Preconnect(mirror.Url("updates.lst"));
    pool.Preconnect(first.Url("updates.lst"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((first.HeadRequests() < kConnections || mirror.HeadRequests() < kConnections) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(mirror.HeadRequests(), kConnections);
    EXPECT_EQ(mirror.Connections(), kConnections);
    EXPECT_GE(first.HeadRequests(), kConnections);
}

// A download begun before anyone asked for it (while its list arrives) is taken over by the
// one who asks for the same address into the same target, and by nobody else.
TEST_F(DownloadPoolTest, ADownloadSubmittedAheadIsTakenOverOnlyForItsAddressAndTarget) {
    for (std::size_t i = 0; i < 3; ++i) {
        WriteFile(served / Name(i), test::RandomBytes(4000 + i, static_cast<unsigned>(i)));
    }
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 2});
    pool.SubmitAhead(server.Url(Name(0)), local / "f0.utmp");
    pool.SubmitAhead(server.Url(Name(0)), local / "f0.utmp");  // the same again: dropped
    pool.SubmitAhead(server.Url(Name(1)), local / "f1.utmp");
    EXPECT_TRUE(pool.Adopt(0, server.Url(Name(0)), local / "f0.utmp"));
    EXPECT_FALSE(pool.Adopt(7, server.Url(Name(0)), local / "f0.utmp"));  // taken already
    EXPECT_FALSE(pool.Adopt(1, server.Url(Name(2)), local / "f1.utmp"));  // another address
    // The list moved to another address, which now begins the same target's download.
    pool.SubmitAhead(server.Url(Name(2)), local / "f1.utmp");
    EXPECT_TRUE(pool.Adopt(1, server.Url(Name(2)), local / "f1.utmp"));
    EXPECT_FALSE(pool.Adopt(2, server.Url(Name(2)), local / "f2.utmp"));  // none ahead
    DownloadPool::Result adopted = Await(pool, 0);
    ASSERT_TRUE(adopted.ok) << adopted.error;
    adopted.body->Commit();
    EXPECT_EQ(ReadFile(local / "f0.utmp"), ReadFile(served / Name(0)));
    EXPECT_EQ(server.Requests("/" + Name(0)), 1);
    EXPECT_EQ(pool.WaitFor(7, 0ms)->error, "not submitted");
    DownloadPool::Result moved = Await(pool, 1);
    ASSERT_TRUE(moved.ok) << moved.error;
    moved.body->Commit();
    EXPECT_EQ(ReadFile(local / "f1.utmp"), ReadFile(served / Name(2)));
}

// One that moved on to a mirror is still the download of the address it was submitted for.
TEST_F(DownloadPoolTest, ADownloadSubmittedAheadThatMovedToAMirrorIsStillTakenOver) {
    TempDir mirrored;
    TestHttpServer mirror(mirrored.Path());
    const std::string body = test::RandomBytes(3000, 5);
    WriteFile(mirrored / Name(0), body);
    server.SetFault("/" + Name(0), Fault::Status(503));
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 2});
    pool.SubmitAhead(server.Url(Name(0)), local / "f0.utmp",
                     DownloadOptions{.otherAddresses = {mirror.Url(Name(0))}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (mirror.Requests("/" + Name(0)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(pool.Adopt(0, server.Url(Name(0)), local / "f0.utmp"));
    DownloadPool::Result adopted = Await(pool, 0);
    ASSERT_TRUE(adopted.ok) << adopted.error;
    adopted.body->Commit();
    EXPECT_EQ(ReadFile(local / "f0.utmp"), body);
}

// The run takes its downloads in list order and submits one more as it takes one: an early
// download left waiting behind later ones holds the whole run up.
TEST_F(DownloadPoolTest, DownloadsStartInTheOrderTheyWereSubmitted) {
    constexpr std::size_t kFiles = 80;
    constexpr std::size_t kAhead = 32;
    for (std::size_t i = 0; i < kFiles; ++i) {
        WriteFile(served / Name(i),
                  test::RandomBytes(2000 + (i * 7919) % 30000, static_cast<unsigned>(i)));
    }
    // One connection: the order the server sees is the order the downloads started in.
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 1});
    auto submit = [&](std::size_t i) {
        pool.Submit(i, server.Url(Name(i)), local / (Name(i) + ".utmp"));
    };
    for (std::size_t i = 0; i < kAhead; ++i) {
        submit(i);
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(Await(pool, i).ok) << i;
        if (i + kAhead < kFiles) {
            submit(i + kAhead);
        }
    }
    // libcurl may start the few it holds at once in any order; none starts later than twice
    // that many places after its turn (with every download handed to libcurl, some started
    // 20 and more places late).
    const std::vector<std::string> arrived = server.RequestPaths();
    ASSERT_EQ(arrived.size(), kFiles);
    for (std::size_t position = 0; position < kFiles; ++position) {
        const std::string& path = arrived[position];  // "/f<i>.7z"
        const std::size_t submitted = std::stoul(path.substr(2, path.size() - 5));
        EXPECT_LE(position, submitted + 8) << path;
    }
}

TEST_F(DownloadPoolTest, AStalledDownloadHoldsUpNoneOfTheOthers) {
    server.SetFault("/slow.7z", Fault::Stall(100000, 1000));
    WriteFile(served / "quick.7z", "quick");
    DownloadPool pool(stop, "vestrel", DownloadLimits{});
    pool.Submit(0, server.Url("slow.7z"), local / "slow.utmp");
    ASSERT_TRUE(server.WaitForStalls(1, 10s));
    pool.Submit(1, server.Url("quick.7z"), local / "quick.utmp");

    DownloadPool::Result quick = Await(pool, 1);
    ASSERT_TRUE(quick.ok) << quick.error;
    EXPECT_FALSE(pool.WaitFor(0, 0ms).has_value());
    EXPECT_EQ(pool.Received(0), 1000u);
    server.ReleaseStalls();
}

TEST_F(DownloadPoolTest, FailedAttemptsAreRetriedUpToFourTimes) {
    const struct {
        const char* name;
        std::vector<Fault> faults;
        bool ok;
        int requests;
        std::string error;
    } cases[] = {
        {"missing", {Fault::Status(404)}, false, 4, "HTTP status 404"},
        {"cut-once", {Fault::CutShort(5000, 100), Fault::Body("whole")}, true, 2, ""},
        {"cut-always", {Fault::CutShort(5000, 100)}, false, 4, ""},
    };
    DownloadPool pool(stop, "vestrel", DownloadLimits{});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        server.SetFaultSequence("/" + std::string(cases[i].name), cases[i].faults);
        pool.Submit(i, server.Url(cases[i].name), local / cases[i].name);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        DownloadPool::Result result = Await(pool, i);
        EXPECT_EQ(result.ok, cases[i].ok) << result.error;
        EXPECT_EQ(server.Requests("/" + std::string(cases[i].name)), cases[i].requests);
        if (!cases[i].error.empty()) {
            EXPECT_EQ(result.error, cases[i].error);
        }
        EXPECT_EQ(result.body != nullptr, cases[i].ok);
        EXPECT_FALSE(fs::exists(local / cases[i].name));
    }
}

TEST_F(DownloadPoolTest, AStopEndsEveryDownloadAtOnce) {
    server.SetFault("/a.7z", Fault::Stall(100000, 10));
    server.SetFault("/b.7z", Fault::Stall(100000, 10));
    DownloadPool pool(stop, "vestrel", DownloadLimits{});
    pool.Submit(0, server.Url("a.7z"), local / "a");
    pool.Submit(1, server.Url("b.7z"), local / "b");
    ASSERT_TRUE(server.WaitForStalls(2, 10s));

    const auto start = std::chrono::steady_clock::now();
    stop = true;
    for (std::size_t key : {0u, 1u}) {
        DownloadPool::Result result = Await(pool, key, 2s);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.body, nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Submitted after the stop: ends at once too.
    pool.Submit(2, server.Url("a.7z"), local / "c");
    EXPECT_FALSE(Await(pool, 2, 2s).ok);
    EXPECT_TRUE(fs::is_empty(local.Path()));
    server.ReleaseStalls();
}

}  // namespace
}  // namespace vestrel

namespace vestrel {
namespace {

// The speed limit holds the downloads together to it, however many run at once: a lower
// bound on the time (a busy machine only makes it slower), and every body whole.
TEST_F(DownloadPoolTest, ASpeedLimitHoldsAllDownloadsTogetherToIt) {
    constexpr std::size_t kFiles = 8;
    constexpr std::uint64_t kRate = 1'000'000;
    constexpr std::size_t kSize = 250'000;
    for (std::size_t i = 0; i < kFiles; ++i) {
        WriteFile(served / Name(i), test::RandomBytes(kSize, static_cast<unsigned>(i)));
    }
    TransferPolicy policy;
    policy.maxBytesPerSecond = kRate;
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 8}, policy);
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kFiles; ++i) {
        pool.Submit(i, server.Url(Name(i)), local / (Name(i) + ".utmp"));
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        DownloadPool::Result result = Await(pool, i);
        ASSERT_TRUE(result.ok) << i << ": " << result.error;
        result.body->Commit();
        EXPECT_EQ(ReadFile(local / (Name(i) + ".utmp")), ReadFile(served / Name(i))) << i;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A tenth of a second's worth may come at once, and a piece more than the bucket holds.
    const double least = (kFiles * kSize - kRate / 10.0 - 64 * 1024) / kRate;
    EXPECT_GE(seconds, least);
    EXPECT_EQ(pool.Arrived(), kFiles * kSize);
}

}  // namespace
}  // namespace vestrel
