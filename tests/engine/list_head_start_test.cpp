// Downloads begun while an unsigned list arrives: which of the list's first entries begin one,
// whatever pieces the body comes in, and that the run can take each over (DownloadPool::Adopt
// finds it by its address and download name). Against a real pool and server on 127.0.0.1.
#include "list_head_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "paths.h"
#include "temp_dir.h"
#include "test_http_server.h"

namespace vestrel {
namespace {

using test::TempDir;
using test::TestHttpServer;
using test::WriteFile;

constexpr std::size_t kWhole = std::string::npos;

// A list of count entries "data\f<n>.dat" of kind 'c'.
std::string ManyEntries(std::size_t count) {
    std::string list = "[files]\r\nfcount=" + std::to_string(count) + "\r\n";
    for (std::size_t n = 1; n <= count; ++n) {
        list += "F" + std::to_string(n) + "=data\\f" + std::to_string(n) + ".dat|77|10|c\r\n";
    }
    return list;
}

// The paths of the first count entries of ManyEntries.
std::vector<std::string> FirstOfMany(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t n = 1; n <= count; ++n) {
        paths.push_back("data\\f" + std::to_string(n) + ".dat");
    }
    return paths;
}

const std::string kMixed =
    "[files]\r\n"
    "fcount=7\r\n"
    "F1=data\\missing.dat|123|10|c\r\n"
    "F2=data\\there.dat|123|10|c\r\n"  // there: the run compares it
    "F3=data\\zero.dat|0|10|c\r\n"     // a missing file's CRC text: up to date
    "F4=data\\later.dat|123|10|n\r\n"  // not the run's kind
    "F5=..\\outside.dat|123|10|c\r\n"  // a path the run never takes
    "F6=data\\second.dat|456|10|c\r\n"
    "F7=data\\beyond.dat|456|10|c\r\n"  // its line never arrives whole
    "[signed]\r\n";

struct HeadStartCase {
    const char* name;
    std::string list;
    std::size_t arrived;  // bytes of the list that arrive
    std::size_t piece;    // the size of its pieces
    bool restartHalfWay;  // a second attempt begins half way and sends it all
    std::vector<std::string> begun;
};

class ListHeadStartTest : public ::testing::TestWithParam<HeadStartCase> {
protected:
    TempDir game;
    TempDir served;
    TestHttpServer server{served.Path()};
    std::atomic<bool> stop{false};
};

// The entry of the list that names path, or one of CRC 123 when the list does not name it.
ListEntry EntryOf(const std::string& list, const std::string& path) {
    const std::size_t at = list.find("=" + path + "|");
    if (at == std::string::npos) {
        return ListEntry{.text = "", .path = path, .crc = "123", .size = "10", .kind = 'c'};
    }
    const std::size_t end = list.find('\r', at);
    return *ParseListEntry(std::string_view(list).substr(at + 1, end - at - 1));
}

TEST_P(ListHeadStartTest, BeginsTheMissingFilesOfTheRunsFirstEntries) {
    const HeadStartCase& row = GetParam();
    WriteFile(game / "data/there.dat", "old");
    DownloadPool pool(stop, "vestrel", DownloadLimits{.hostConnections = 2});
    const UpdateSources sources{.updatesUrl = server.BaseUrl()};
    ListHeadStart headStart(pool, game.Path(), sources, 'c', server.Url("updates.lst"));
    const std::string_view list = std::string_view(row.list).substr(0, row.arrived);
    auto feed = [&](std::string_view body) {
        headStart.Restart();
        while (!body.empty()) {
            const std::string_view piece = body.substr(0, row.piece);
            headStart.Take(piece);
            body.remove_prefix(piece.size());
        }
    };
    if (row.restartHalfWay) {
        feed(list.substr(0, list.size() / 2));
    }
    feed(list);

    EXPECT_EQ(headStart.Begun(), row.begun.size());
    // The run finds each begun download by what it asks for, and no other.
    auto adopt = [&, key = std::size_t{0}](const std::string& path) mutable {
        return pool.Adopt(key++, ArchiveRequest(sources, EntryOf(row.list, path)).url,
                          ArchiveDownloadName(ResolveRelative(game.Path(), path)));
    };
    for (const std::string& path : row.begun) {
        EXPECT_TRUE(adopt(path)) << path;
    }
    for (const std::string path : {"data\\there.dat", "data\\zero.dat", "data\\later.dat",
                                   "data\\beyond.dat", "data\\f65.dat", "data\\c.dat"}) {
        EXPECT_FALSE(adopt(path)) << path;
    }
}

const std::size_t kBeforeBeyond = kMixed.find("F7=") + 10;  // within its line

INSTANTIATE_TEST_SUITE_P(
    Lists, ListHeadStartTest,
    ::testing::Values(
        HeadStartCase{"InOnePiece",
                      kMixed,
                      kBeforeBeyond,
                      kWhole,
                      false,
                      {"data\\missing.dat", "data\\second.dat"}},
        HeadStartCase{"ByteByByte",
                      kMixed,
                      kBeforeBeyond,
                      1,
                      false,
                      {"data\\missing.dat", "data\\second.dat"}},
        HeadStartCase{"InPiecesAcrossLines",
                      kMixed,
                      kBeforeBeyond,
                      7,
                      false,
                      {"data\\missing.dat", "data\\second.dat"}},
        HeadStartCase{"AgainAfterAnAttemptCutOff",
                      kMixed,
                      kBeforeBeyond,
                      13,
                      true,
                      {"data\\missing.dat", "data\\second.dat"}},
        HeadStartCase{"ASizeThatIsNoNumberEndsIt",
                      "[files]\r\nfcount=3\r\nF1=data\\a.dat|1|10|c\r\nF2=data\\b.dat|1|ten|c\r\n"
                      "F3=data\\c.dat|1|10|c\r\n",
                      kWhole,
                      16,
                      false,
                      {"data\\a.dat"}},
        HeadStartCase{"AsFarAsTheRunLooksAhead", ManyEntries(kAheadEntries + 1), kWhole, 4096,
                      false, FirstOfMany(kAheadEntries)},
        // Each look reads the body from its start: a list sent a line at a time gets 32, the
        // last of them as far as its 32nd line.
        HeadStartCase{"ALineAtATimeGetsAFewLooks", ManyEntries(kAheadEntries), kWhole, 1, false,
                      FirstOfMany(30)}),
    [](const ::testing::TestParamInfo<HeadStartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vestrel
