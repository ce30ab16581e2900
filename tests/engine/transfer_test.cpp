// One download's transfer, driven by libcurl's easy interface against a real HTTP server on
// 127.0.0.1: what each answer leaves at the target and beside it, the checks a body must pass,
// and the rules of time, speed and names every download shares.
#include "transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "body_check.h"
#include "sha256.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

// What the server answers for "/file" and what the transfer is given to check it by.
struct AnswerCase {
    const char* label;
    std::optional<Fault> answer{};       // none: the file "file" as the server's folder holds it
    std::uint64_t sizeCap = 0;           // 0: the policy's
    std::optional<std::string> check{};  // the body expected by size and SHA-256
    bool ok = false;
};

constexpr const char* kServed = "the served file";

const AnswerCase kAnswers[] = {
    {.label = "AWholeBody", .ok = true},
    {.label = "AnEmptyBody", .answer = Fault::Body(""), .ok = true},
    {.label = "ARedirectOnTheServer", .answer = Fault::Redirect("/elsewhere"), .ok = true},
    {.label = "TheBodyExpected", .check = kServed, .ok = true},
    {.label = "ABodyOverItsCap", .sizeCap = 5},
    {.label = "ABodyOfAnotherHash", .check = "the served filE"},
    {.label = "ABodyLongerThanExpected", .check = "the served fil"},
    {.label = "ABodyShorterThanExpected", .check = "the served file!"},
    {.label = "AnErrorStatus", .answer = Fault::Status(404)},
    {.label = "ABodyCutShort", .answer = Fault::CutShort(1000, 400)},
    {.label = "ARedirectToALocalFile", .answer = Fault::Redirect("file:///etc/hostname")},
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.label;
}

class TransferAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Only a whole body that passed its check takes the target's name; any other answer leaves the
// old file whole and nothing beside it, even when asked to keep a part (the server names no
// validator to resume it by).
TEST_P(TransferAnswerTest, OnlyAWholeCheckedBodyReplacesTheTarget) {
    const AnswerCase& c = GetParam();
    test::TempDir served;
    test::WriteFile(served / "file", kServed);
    test::WriteFile(served / "elsewhere", kServed);
    test::TestHttpServer server(served.Path());
    if (c.answer) {
        server.SetFault("/file", *c.answer);
    }
    test::TempDir game;
    const fs::path target = game / "a.dat";
    test::WriteFile(target, "old");

    std::atomic<bool> stop{false};
    Transfer transfer(stop, "transfer-test");
    ASSERT_NE(transfer.Easy(), nullptr);
    std::unique_ptr<BodyCheck> check;
    if (c.check) {
        check = std::make_unique<ExpectedBody>(c.check->size(), Sha256Of(*c.check));
    }
    ASSERT_TRUE(transfer.Begin(server.Url("file"), target, check.get(), c.sizeCap))
        << transfer.Error();
    const CURLcode result = curl_easy_perform(transfer.Easy());
    const bool ok = transfer.Finish(result, /*keepPart=*/true);
    if (ok) {
        transfer.TakeBody()->Commit();  // as each caller of a whole body does
    }
    transfer.KeepPartForLater();

    EXPECT_EQ(ok, c.ok) << transfer.Error();
    const std::string body =
        c.answer && c.answer->kind == Fault::Kind::Body ? c.answer->text : std::string(kServed);
    EXPECT_EQ(test::ReadFile(target), c.ok ? body : "old");
    EXPECT_EQ(NamesIn(game.Path()), std::set<std::string>{"a.dat"});
    EXPECT_EQ(transfer.Error().empty(), c.ok) << transfer.Error();
    if (c.ok) {
        EXPECT_EQ(transfer.Received(), body.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TransferAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Transfer, AStopEndsItAtTheFirstPieceOfBody) {
    test::TempDir served;
    test::TestHttpServer server(served.Path());
    server.SetFault("/endless", Fault::Endless());
    test::TempDir game;
    std::atomic<bool> stop{true};
    Transfer transfer(stop, "transfer-test");
    ASSERT_TRUE(transfer.Begin(server.Url("endless"), game / "a.dat", nullptr));
    const CURLcode result = curl_easy_perform(transfer.Easy());
    EXPECT_FALSE(transfer.Finish(result));
    EXPECT_TRUE(fs::is_empty(game.Path()));
}

// A whole body is handed over without a name (a patch is applied from the open file); only its
// commit names it.
TEST(Transfer, AWholeBodyIsHandedOverWithoutAName) {
    test::TempDir served;
    test::WriteFile(served / "file", kServed);
    test::TestHttpServer server(served.Path());
    test::TempDir game;
    std::atomic<bool> stop{false};
    Transfer transfer(stop, "transfer-test");
    ASSERT_TRUE(transfer.Begin(server.Url("file"), game / "a.dat", nullptr));
    ASSERT_TRUE(transfer.Finish(curl_easy_perform(transfer.Easy())));
    std::unique_ptr<PendingFile> body = transfer.TakeBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(NamesIn(game.Path()).count("a.dat"), 0u);
    body->Commit();
    EXPECT_EQ(test::ReadFile(game / "a.dat"), kServed);
}

#ifndef _WIN32
// Confined to the game folder, a body never lands beyond a link in it that leads out.
TEST(Transfer, ConfinedToTheGameFolderItWritesNothingBeyondALinkOut) {
    test::TempDir served;
    test::WriteFile(served / "file", kServed);
    test::TestHttpServer server(served.Path());
    test::TempDir game;
    test::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.Path(), game / "system");
    std::atomic<bool> stop{false};
    Transfer transfer(stop, "transfer-test");
    transfer.ConfineTo(game.Path());
    if (transfer.Begin(server.Url("file"), game / "system" / "a.dat", nullptr)) {
        EXPECT_FALSE(transfer.Finish(curl_easy_perform(transfer.Easy())));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}
#endif

TEST(PastDeadline, AllowsTheFloorPlusTheBytesAtTheRate) {
    TransferPolicy policy;
    policy.deadlineFloor = 60s;
    policy.deadlineRate = 1024;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    const struct {
        std::chrono::milliseconds after;
        std::uint64_t received;
        bool past;
    } cases[] = {
        {60s, 0, false},
        {60'001ms, 0, true},
        {70s, 10 * 1024, false},
        {70'001ms, 10 * 1024, true},
        {70'001ms, 11 * 1024, false},
        {0s, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PastDeadline(policy, start, start + c.after, c.received), c.past)
            << c.after.count() << " ms, " << c.received << " bytes";
    }
    EXPECT_EQ(DeadlineText(policy),
              "it took longer than 60 s plus its bytes at 1024 bytes a second");
}

// Held to a share of a speed limit, a download is never failed by the limit alone.
TEST(HeldTo, AsksAtMostHalfOfTheShare) {
    TransferPolicy policy;
    policy.lowSpeedBytes = 1024;
    policy.deadlineRate = 2048;
    const struct {
        std::uint64_t share;
        long lowSpeed;
        long rate;
    } cases[] = {
        {100'000, 1024, 2048},  // a generous share changes nothing
        {3000, 1024, 1500},
        {1000, 500, 500},
        {1, 1, 1},  // never 0, which would turn the rules off
    };
    for (const auto& c : cases) {
        const TransferPolicy held = HeldTo(policy, c.share);
        EXPECT_EQ(held.lowSpeedBytes, c.lowSpeed) << c.share;
        EXPECT_EQ(held.deadlineRate, c.rate) << c.share;
        EXPECT_EQ(held.deadlineFloor, policy.deadlineFloor) << c.share;
    }
}

TEST(IsHttpAddress, HttpAndHttpsInAnyLetterCase) {
    const struct {
        const char* url;
        bool http;
    } cases[] = {
        {"http://127.0.0.1/", true}, {"HTTPS://host/x", true},
        {"hTtP://h", true},          {"ftp://host/", false},
        {"file:///etc", false},      {"http:/host", false},
        {"httpx://host", false},     {"", false},
        {" http://host", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHttpAddress(c.url), c.http) << c.url;
    }
}

TEST(PartNameOf, TakesTheDownloadsLastEnding) {
    const struct {
        const char* target;
        const char* part;
    } cases[] = {
        {"game/a.txt.utmp", "game/a.txt.upart"},
        {"game/a.txt.vpatch.utmp", "game/a.txt.vpatch.upart"},
        {"game/noending", "game/noending.upart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PartNameOf(c.target), fs::path(c.part)) << c.target;
    }
}

}  // namespace
}  // namespace vestrel
