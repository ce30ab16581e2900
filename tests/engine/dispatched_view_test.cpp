// The hand-over of window operations to the UI thread: at once on the UI thread; from a
// worker, waited for (errors come back) except the two progress operations, all in order.
#include "dispatched_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "recording_view.h"
#include "test_dispatcher.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using test::RecordingView;
using test::TestDispatcher;

struct Operation {
    std::string recorded;
    std::function<void(LauncherView&)> call;
    bool queued;  // posted without waiting when issued from a worker
};

// Every operation, with progress calls between the waited-for ones, so order across the two
// kinds of hand-over shows.
const std::vector<Operation>& Script() {
    static const std::vector<Operation> script = {
        {"SetFileProgressMax(500)", [](LauncherView& v) { v.SetFileProgressMax(500); }, false},
        {"SetFileProgress(7)", [](LauncherView& v) { v.SetFileProgress(7); }, true},
        {"AddFileProgress(3)", [](LauncherView& v) { v.AddFileProgress(3); }, true},
        {"SetTotalProgressMax(4)", [](LauncherView& v) { v.SetTotalProgressMax(4); }, false},
        {"AddFileProgress(5)", [](LauncherView& v) { v.AddFileProgress(5); }, true},
        {"SetTotalProgress(2)", [](LauncherView& v) { v.SetTotalProgress(2); }, false},
        {"SetStatusText(a.dll ...)", [](LauncherView& v) { v.SetStatusText("a.dll ..."); }, false},
        {"AddFileProgress(1000)", [](LauncherView& v) { v.AddFileProgress(1000); }, true},
        {"SetStartVisible(true)", [](LauncherView& v) { v.SetStartVisible(true); }, false},
        {"SetCheckEnabled(false)", [](LauncherView& v) { v.SetCheckEnabled(false); }, false},
        {"ShowSelfUpdateNotice()", [](LauncherView& v) { v.ShowSelfUpdateNotice(); }, false},
        {"RefreshWindow()", [](LauncherView& v) { v.RefreshWindow(); }, false},
        {"SetFileProgress(-4)", [](LauncherView& v) { v.SetFileProgress(-4); }, true},
        {"AddFileProgress(20)", [](LauncherView& v) { v.AddFileProgress(20); }, true},
        {"ShowMessage(hello)", [](LauncherView& v) { v.ShowMessage("hello"); }, false},
    };
    return script;
}

std::vector<std::string> Recorded() {
    std::vector<std::string> recorded;
    for (const Operation& operation : Script()) {
        recorded.push_back(operation.recorded);
    }
    return recorded;
}

// The window state the script leaves behind, whichever thread issued it.
void ExpectScriptState(const RecordingView& window) {
    EXPECT_EQ(window.FileGauge().Maximum(), 500);
    EXPECT_EQ(window.FileGauge().Position(), 20);  // 7 + 3 + 5, then 500 (held), then 0 + 20
    EXPECT_EQ(window.TotalGauge().Maximum(), 4);
    EXPECT_EQ(window.TotalGauge().Position(), 2);
    EXPECT_EQ(window.StatusText(), "a.dll ...");
    EXPECT_TRUE(window.StartVisible());
    EXPECT_FALSE(window.CheckEnabled());
    EXPECT_TRUE(window.NoticeShown());
    EXPECT_EQ(window.Messages(), std::vector<std::string>{"hello"});
}

class DispatchedViewTest : public ::testing::Test {
protected:
    TestDispatcher ui;
    RecordingView window;
    DispatchedView view{window, ui};
};

TEST_F(DispatchedViewTest, OnTheUiThreadEveryOperationTakesEffectAtOnce) {
    for (const Operation& operation : Script()) {
        operation.call(view);
        EXPECT_EQ(window.Calls().back(), operation.recorded);
    }
    EXPECT_EQ(window.Calls(), Recorded());
    EXPECT_EQ(ui.PostedCount() + ui.InvokedCount(), 0u);
    ExpectScriptState(window);
}

TEST_F(DispatchedViewTest, FromAWorkerCallsArePerformedOnTheUiThreadInTheOrderIssued) {
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        for (const Operation& operation : Script()) {
            operation.call(view);
        }
        ended = true;
        ui.Wake();
    });
    const bool finished = ui.PumpUntilFor([&] { return ended.load(); }, 10s);
    worker.join();
    ui.PumpPending();
    ASSERT_TRUE(finished);

    EXPECT_EQ(window.Calls(), Recorded());
    EXPECT_EQ(window.CallsOffUiThread(), 0u);
    std::size_t queued = 0;
    for (const Operation& operation : Script()) {
        queued += operation.queued ? 1 : 0;
    }
    EXPECT_EQ(ui.PostedCount(), queued);
    EXPECT_EQ(ui.InvokedCount(), Script().size() - queued);
    ExpectScriptState(window);
}

TEST_F(DispatchedViewTest, ProgressFromAWorkerNeverWaitsForTheUiThread) {
    constexpr int kCalls = 1000;
    auto issued = std::async(std::launch::async, [&] {
        for (int i = 0; i < kCalls; ++i) {
            view.SetFileProgress(0);
            view.AddFileProgress(1);
        }
    });
    // Nothing is pumped while the worker runs: were a call to wait, it would never end.
    const bool worker_ended = issued.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(worker_ended);
    EXPECT_TRUE(window.Calls().empty());
    ui.PumpUntilFor([&] { return issued.wait_for(0s) == std::future_status::ready; }, 10s);
    ui.PumpPending();
    ASSERT_EQ(window.Calls().size(), 2u * kCalls);
    EXPECT_EQ(window.Calls().back(), "AddFileProgress(1)");
    EXPECT_EQ(window.FileGauge().Position(), 1);
}

// A worker's DispatchedView may end with the worker, before the UI thread gets to its last
// progress calls.
TEST_F(DispatchedViewTest, QueuedProgressOutlivesTheWorkersDispatchedView) {
    std::thread worker([&] {
        DispatchedView own(window, ui);
        own.AddFileProgress(30);
        own.SetFileProgress(12);
    });
    worker.join();
    ui.PumpPending();
    EXPECT_EQ(window.Calls(),
              (std::vector<std::string>{"AddFileProgress(30)", "SetFileProgress(12)"}));
    EXPECT_EQ(window.FileGauge().Position(), 12);
}

TEST_F(DispatchedViewTest, AWaitedCallReturnsOnlyOnceTheUiThreadHasPerformedIt) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        view.ShowMessage("Error while downloading x");
        returned = true;
    });
    // Wait without pumping until the call is queued: the worker must still be inside it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ui.PendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(ui.PendingCount(), 1u);
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(window.Calls().empty());
    ui.PumpPending();
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(window.Messages(), std::vector<std::string>{"Error while downloading x"});
}

// An error raised while the UI thread performs a call is the error of that call: in the
// caller on the UI thread, and in the worker when it was handed over.
TEST_F(DispatchedViewTest, AnErrorOfTheWindowComesBackToTheCaller) {
    window.ThrowOnShowMessage("box failed");
    const struct {
        const char* name;
        std::function<void(LauncherView&)> call;
        const char* error;
    } cases[] = {
        {"negative maximum", [](LauncherView& v) { v.SetFileProgressMax(-1); },
         "Value must be between 1 and 2147483647"},
        {"negative total maximum", [](LauncherView& v) { v.SetTotalProgressMax(-5); },
         "Value must be between 1 and 2147483647"},
        {"message box", [](LauncherView& v) { v.ShowMessage("x"); }, "box failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fromWorker : {false, true}) {
            SCOPED_TRACE(fromWorker ? "from a worker" : "on the UI thread");
            std::string caught;
            auto perform = [&] {
                try {
                    c.call(view);
                } catch (const Error& e) {
                    caught = e.what();
                }
            };
            if (fromWorker) {
                std::atomic<bool> ended{false};
                std::thread worker([&] {
                    perform();
                    ended = true;
                    ui.Wake();
                });
                ui.PumpUntilFor([&] { return ended.load(); }, 10s);
                worker.join();
            } else {
                perform();
            }
            EXPECT_EQ(caught, c.error);
        }
    }
    // A refused maximum changes nothing.
    EXPECT_EQ(window.FileGauge().Maximum(), 100);
    EXPECT_EQ(window.TotalGauge().Maximum(), 100);
}

}  // namespace
}  // namespace vestrel
