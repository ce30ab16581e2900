// Several update addresses in order: the next one takes over when one cannot be reached,
// answers with 5xx or stalls; a 404 is the operator's answer and moves nothing; the list, its
// signature and the run's archives come from the address that served the list; the player is
// told of the first address's failure only when every address failed. Real servers on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher_fixture.h"

namespace vestrel {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LauncherTest;
using test::TempDir;
using test::TestHttpServer;
using test::WriteFile;

// An address where nothing listens: a port taken and let go again.
std::string DeadAddress() {
    const TestHttpServer gone;
    return gone.BaseUrl();
}

class MirrorTest : public LauncherTest {
protected:
    void UseAddresses(const std::vector<std::string>& addresses) {
        std::string joined;
        for (const std::string& address : addresses) {
            joined += (joined.empty() ? "" : " ") + address;
        }
        WriteSettings(joined);
    }

    // A second server serving the same update directory.
    TestHttpServer mirror{updates.Path()};
};

struct FirstAddress {
    const char* name;
    // What the first address does; nullptr: nothing listens there.
    std::optional<Fault> fault;
    bool failsOver;
};

class MirrorOrder : public MirrorTest, public ::testing::WithParamInterface<FirstAddress> {};

TEST_P(MirrorOrder, TheNextAddressTakesOverOnlyWhenTheFirstCannotServe) {
    const FirstAddress& first = GetParam();
    std::string firstAddress = server.BaseUrl();
    if (first.fault) {
        server.SetFault("/updates.lst", *first.fault);
    } else {
        firstAddress = DeadAddress();
    }
    transfers.stallLimit = 300ms;
    UseAddresses({firstAddress, mirror.BaseUrl()});
    StartUp({{"data\\a.dat", "new a", 'c'}});

    if (first.failsOver) {
        EXPECT_EQ(Game("data/a.dat"), "new a");
        EXPECT_EQ(view.Messages(), std::vector<std::string>{});
        // The run's archive came from the address that served the list.
        EXPECT_EQ(mirror.Requests("/data/a.dat.7z"), 1);
        EXPECT_EQ(server.Requests("/data/a.dat.7z"), 0);
        // One attempt at the first address, not four.
        if (first.fault) {
            EXPECT_EQ(server.Requests("/updates.lst"), 1);
        }
    } else {
        EXPECT_FALSE(InGame("data/a.dat"));
        EXPECT_EQ(mirror.TotalRequests(), 0);
        EXPECT_EQ(view.Messages(), std::vector<std::string>{"Error while downloading " +
                                                            firstAddress + "updates.lst"});
    }
}

INSTANTIATE_TEST_SUITE_P(FirstAddresses, MirrorOrder,
                         ::testing::Values(FirstAddress{"Dead", std::nullopt, true},
                                           FirstAddress{"Status500", Fault::Status(500), true},
                                           FirstAddress{"Status503", Fault::Status(503), true},
                                           FirstAddress{"Stalled", Fault::Stall(100000, 10), true},
                                           FirstAddress{"Status404", Fault::Status(404), false},
                                           FirstAddress{"Status403", Fault::Status(403), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive the list's address cannot serve comes from the next address; one it answers
// with a 404 does not move (its file fails as with one address).
TEST_F(MirrorTest, AnArchiveMovesToTheNextAddressWhenItsServerFails) {
    transfers.stallLimit = 300ms;
    server.SetFault("/data/a.dat.7z", Fault::Status(503));
    server.SetFault("/data/b.dat.7z", Fault::Stall(100000, 10));
    server.SetFault("/data/c.dat.7z", Fault::Status(404));
    UseAddresses({server.BaseUrl(), mirror.BaseUrl()});
    StartUp({{"data\\a.dat", "new a", 'c'},
             {"data\\b.dat", "new b", 'c'},
             {"data\\c.dat", "new c", 'c'}});
    EXPECT_EQ(Game("data/a.dat"), "new a");
    EXPECT_EQ(Game("data/b.dat"), "new b");
    EXPECT_FALSE(InGame("data/c.dat"));
    EXPECT_EQ(server.Requests("/data/a.dat.7z"), 1);
    EXPECT_EQ(mirror.Requests("/data/c.dat.7z"), 0);
    EXPECT_EQ(mirror.Requests("/updates.lst"), 0);
}

TEST_F(MirrorTest, WhenEveryAddressFailsThePlayerIsToldOfTheFirst) {
    const std::string first = DeadAddress();
    server.SetFault("/updates.lst", Fault::Status(502));
    UseAddresses({first, server.BaseUrl()});
    StartUp({});
    EXPECT_EQ(view.Messages(),
              std::vector<std::string>{"Error while downloading " + first + "updates.lst"});
    EXPECT_EQ(view.StatusText(), kListNotFoundStatus);
    // The last address gets its four attempts.
    EXPECT_EQ(server.Requests("/updates.lst"), 4);
}

}  // namespace
}  // namespace vestrel
