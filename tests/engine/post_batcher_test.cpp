// The batched hand-over of a worker's posted calls: everything arrives on the UI thread in the
// order posted, before what the worker hands over after a flush, and nothing waits for longer
// than the interval.
#include "post_batcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_dispatcher.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using test::TestDispatcher;

// Long enough that no batch goes over by itself while a test runs.
constexpr auto kNever = std::chrono::hours(1);

class PostBatcherTest : public ::testing::Test {
protected:
    // Runs work on a worker thread while this thread pumps, until it has ended.
    template <class Work>
    void OnWorker(Work work) {
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            work();
            ended = true;
            ui.Wake();
        });
        const bool done = ui.PumpUntilFor([&] { return ended.load(); }, 10s);
        worker.join();
        ASSERT_TRUE(done) << "the worker never ended";
        ui.PumpPending();
    }

    TestDispatcher ui;
    std::vector<std::string> performed;  // UI thread only
};

TEST_F(PostBatcherTest, KeepsTheOrderAcrossBatchesFlushesAndInvokedCalls) {
    OnWorker([&] {
        PostBatcher batcher(ui, kNever);
        auto post = [&](std::string what) {
            batcher.Post([this, what] { performed.push_back(what); });
        };
        post("a");
        post("b");
        batcher.Flush();
        ui.Post([this] { performed.push_back("plain post"); });
        post("c");
        batcher.Flush();
        ui.Invoke([this] { performed.push_back("invoked"); });
        post("d");
        post("e");
        // Left for the destructor.
    });
    EXPECT_EQ(performed,
              (std::vector<std::string>{"a", "b", "plain post", "c", "invoked", "d", "e"}));
}

TEST_F(PostBatcherTest, ABatchIsOneHandOver) {
    OnWorker([&] {
        PostBatcher batcher(ui, kNever);
        for (int i = 0; i < 1000; ++i) {
            batcher.Post([this, i] { performed.push_back(std::to_string(i)); });
        }
        batcher.Flush();
        batcher.Flush();  // nothing left: no empty hand-over
    });
    EXPECT_EQ(ui.PostedCount(), 1u);
    ASSERT_EQ(performed.size(), 1000u);
    EXPECT_EQ(performed.front(), "0");
    EXPECT_EQ(performed.back(), "999");
}

TEST_F(PostBatcherTest, AGatheredCallGoesOverByItselfAfterTheInterval) {
    // The worker posts once and then only waits: the call must still reach the UI thread.
    std::atomic<bool> seen{false};
    OnWorker([&] {
        PostBatcher batcher(ui, 20ms);
        batcher.Post([&] { seen = true; });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!seen.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(seen.load());
    EXPECT_EQ(ui.PostedCount(), 1u);
}

}  // namespace
}  // namespace vestrel
