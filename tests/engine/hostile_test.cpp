// Everything a server or an archive can do wrong, seen at the level of a whole update run: the
// start-up run over the list's "c" entries and an on-demand run over its "n" entries, against
// real HTTP servers on 127.0.0.1 and real 7z archives. Every row checks how the run ends (busy
// state, buttons, bars, status line), the messages shown, and the game folder's tree before and
// after: an old file is kept whole or replaced whole, no partial or stray file is left besides
// the download of a failed extraction (which stays for a look), and nothing is written outside
// the folder, which a sentinel folder beside it shows by staying empty.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "atomic_file.h"
#include "launcher_fixture.h"
#include "patch_list.h"
#include "patch_maker.h"
#include "seven_zip.h"
#include "sha256.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CrcTextOf;
using test::Fault;
using test::RandomBytes;
using test::ReadFile;
using test::TempDir;
using test::TestHttpServer;
using test::WriteFile;

enum class RunKind { StartUp, OnDemand };

std::string RunName(RunKind run) {
    return run == RunKind::StartUp ? "StartUp" : "OnDemand";
}

// The flag of the entries a run of that kind processes.
char FlagOf(RunKind run) {
    return run == RunKind::StartUp ? 'c' : 'n';
}

// A file's content as a tree shows it: short ones as they are, long ones by size and CRC, so
// that a mismatch prints readably.
std::string Describe(const std::string& content) {
    if (content.size() <= 256) {
        return content;
    }
    return "<" + std::to_string(content.size()) + " bytes, crc " + CrcTextOf(content) + ">";
}

using Tree = std::map<std::string, std::string>;

// Everything under folder but skipped: files by content, folders with a trailing "/", links by
// target.
Tree TreeOf(const fs::path& folder, const std::string& skipped = "") {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().lexically_relative(folder).generic_string();
        if (name == skipped) {
            continue;
        }
        if (item.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[name + "/"] = "";
        } else {
            tree[name] = Describe(ReadFile(item.path()));
        }
    }
    return tree;
}

// Packs content under the name stored into a fresh archive.
void Pack(const fs::path& archive, const std::string& stored, const std::string& content,
          const std::vector<std::string>& switches = {"-mx=1"}) {
    TempDir scratch;
    WriteFile(scratch / stored, content);
    fs::create_directories(archive.parent_path());
    fs::remove(archive);
    test::MakeArchive(scratch.Path(), archive, {stored}, switches);
}

// The process's memory in KiB as /proc reports it under key ("VmRSS", "VmHWM"); -1 if absent.
long MemoryKib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Sets the process's peak resident size back to its present size; false where not allowed.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;  // a Winsock send raises no signal
void CloseSocket(Socket socket) {
    ::closesocket(socket);
}
int Poll(pollfd* fds, unsigned long count, int milliseconds) {
    return ::WSAPoll(fds, count, milliseconds);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
void CloseSocket(Socket socket) {
    ::close(socket);
}
int Poll(pollfd* fds, nfds_t count, int milliseconds) {
    return ::poll(fds, count, milliseconds);
}
#endif

// A bare server on 127.0.0.1 that answers every request with the same bytes, whatever HTTP
// allows: a body longer than announced, no status line, endless headers. One connection at a
// time, closed after its answer.
class RawServer {
public:
    // The whole answer (status line, headers, body) to the index-th request (from 0), which
    // is given up to its blank line.
    using Responder = std::function<std::string(const std::string& request, int index)>;

    explicit RawServer(std::string answer)
        : RawServer([answer = std::move(answer)](const std::string&, int) { return answer; }) {}

    explicit RawServer(Responder responder) : m_responder(std::move(responder)) {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        // Winsock's sockets are never inherited by started programs unless asked.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int length = sizeof(sockaddr_in);
#else
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = sizeof(sockaddr_in);
#endif
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen == kNoSocket ||
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error(std::string("raw server: ") + std::strerror(errno));
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawServer() {
        m_stop = true;
        m_thread.join();
        CloseSocket(m_listen);
#ifdef _WIN32
        ::WSACleanup();
#endif
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    int Requests() const {
        return m_requests.load();
    }
    // The requests that came in so far, up to their blank line.
    std::vector<std::string> Seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void Serve() {
        while (!m_stop.load()) {
            pollfd waiting{m_listen, POLLIN, 0};
            if (Poll(&waiting, 1, 20) <= 0) {
                continue;
            }
#ifdef _WIN32
            const Socket connection = ::accept(m_listen, nullptr, nullptr);
#else
            const Socket connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
#endif
            if (connection != kNoSocket) {
                Answer(connection);
                CloseSocket(connection);
            }
        }
    }

    void Answer(Socket connection) {
        // Bounded waits: a client that neither sends nor reads must not hold the server.
#ifdef _WIN32
        const DWORD limit = 1000;  // milliseconds
        const auto* limitBytes = reinterpret_cast<const char*>(&limit);
#else
        const timeval limit{1, 0};
        const auto* limitBytes = &limit;
#endif
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, limitBytes, sizeof limit);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, limitBytes, sizeof limit);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(request.substr(0, request.find("\r\n\r\n") + 4));
        }
        const std::string answer = m_responder(request, m_requests++);
        for (std::size_t sent = 0; sent < answer.size();) {
            const auto put = ::send(connection, answer.data() + sent,
                                    static_cast<int>(answer.size() - sent), kNoSignal);
            if (put <= 0) {
                return;  // the client has had what it wanted and hung up
            }
            sent += static_cast<std::size_t>(put);
        }
    }

    const Responder m_responder;
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
    Socket m_listen = kNoSocket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// What the game folder holds after a run, for the entries a.txt (first) and next.txt (second),
// both "old" before the run and "new" on the server.
struct EndState {
    std::string a;              // a.txt afterwards
    std::string next;           // next.txt afterwards: "new" when the run went on past a.txt
    bool message = false;       // "Error while downloading" a.txt's archive was shown
    bool download = false;      // the download of a failed extraction stays as a.txt.utmp
    bool unpackFailed = false;  // a.txt's archive could not be unpacked (with or without download)
    Tree extra = {};            // other files the run put into the game folder, by content
};

const EndState kReplaced{.a = "new", .next = "new"};
const EndState kDownloadFailed{.a = "old", .next = "new", .message = true};
// A damaged archive fails its own file only: the run goes on to next.txt.
const EndState kNotExtracted{.a = "old", .next = "new", .download = true, .unpackFailed = true};
const EndState kUntouched{.a = "old", .next = "old"};

// The entries a run that ended so names as not updated: a.txt when its download failed, its
// archive could not be unpacked or its error ended the run before next.txt; none when the window
// was closed.
std::vector<std::string> FailedOf(const EndState& end, bool closed) {
    if (closed || !(end.message || end.unpackFailed || end.next == "old")) {
        return {};
    }
    return {"a.txt"};
}

// A launcher over a game folder with a sentinel folder beside it, run once per test.
class HostileRun : public test::LauncherTest {
public:
    // For the rows' set-ups.
    using LauncherTest::game;
    using LauncherTest::published;
    using LauncherTest::server;
    using LauncherTest::updates;
    using LauncherTest::view;

    const fs::path& Sentinel() const { return m_sentinel; }

    TempDir elsewhere;                      // a folder outside both the game and the server's
    std::unique_ptr<TestHttpServer> other;  // a second server, on another port
    std::unique_ptr<RawServer> raw;         // a server that breaks HTTP's rules

protected:
    void SetUp() override {
        LauncherTest::SetUp();
        m_sentinel = game.Path().parent_path() / (game.Path().filename().string() + "-sentinel");
        fs::create_directories(m_sentinel);
    }

    void TearDown() override {
        // The launcher's connections go before the servers, the mount after the launcher.
        launcher.reset();
#ifndef _WIN32
        if (m_mounted) {
            ::umount2(game.Path().c_str(), MNT_DETACH);
        }
#endif
        std::error_code ignored;
        fs::remove_all(m_sentinel, ignored);
    }

    // Puts the game folder on a file system of that many bytes; "" or why it cannot be done.
    std::string MountSmallDisk(std::size_t bytes) {
#ifdef _WIN32
        static_cast<void>(bytes);
        return "a small file system for the game folder needs a tmpfs mount";
#else
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("vestrel-test", game.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            return std::string("cannot mount a small file system for the game folder: ") +
                   std::strerror(errno);
        }
        m_mounted = true;
        WriteSettings(server.BaseUrl());  // the mount hides the folder's earlier content
        return "";
#endif
    }

    // The game folder without the list, which stays until the close and is checked apart.
    Tree GameTree() const {
        return TreeOf(game.Path(), "updates.lst");
    }

    // Starts the launcher: its start-up run, or, once that is over, an on-demand run from the
    // check button. Keeps the game folder's tree from just before the run under test. With
    // closeWhen, the window is closed as soon as that holds, and the close must be over within
    // a second; otherwise the run is waited for.
    void RunUpdate(RunKind run, const std::function<bool()>& closeWhen = {}) {
        if (run == RunKind::StartUp) {
            m_before = GameTree();
            Make().FormActivate();
        } else {
            Make().FormActivate();
            WaitIdle();
            ASSERT_FALSE(HasFatalFailure());
            m_before = GameTree();
            launcher->ImgBtn2Click();
        }
        if (!closeWhen) {
            WaitIdle();
            return;
        }
        ASSERT_TRUE(ui.PumpUntilFor(closeWhen, 20s)) << "the run never got to the close";
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        launcher->FormClose([&] { closed = true; });
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(closed);
        EXPECT_LT(took, 1s) << "the close took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
        m_closed = true;
    }

    // The run is over and left the window as every run leaves it, naming the files it could
    // not update (list paths), and nothing outside the game folder was written.
    void ExpectRunEnded(RunKind run, const std::vector<std::string>& failed = {}) {
        EXPECT_FALSE(launcher->Busy());
        if (failed.empty()) {
            EXPECT_EQ(view.StatusText(), run == RunKind::StartUp ? "" : kAllUpdatedStatus);
        } else {
            std::vector<FailedEntry> entries;
            for (const auto& path : failed) {
                entries.push_back({path, ""});
            }
            EXPECT_EQ(view.StatusText(), FailureStatusText(entries));
            EXPECT_EQ(FailureLog().size(), failed.size());
        }
        EXPECT_TRUE(view.StartVisible());
        EXPECT_TRUE(view.CheckEnabled());
        EXPECT_EQ(view.FileGauge().Position(), 0);
        EXPECT_EQ(view.TotalGauge().Position(), 0);
        EXPECT_EQ(view.CallsOffUiThread(), 0u);
        EXPECT_EQ(launcher->AutoCheck(), 0);
        EXPECT_TRUE(launcher->StartupFiles().empty());
        EXPECT_TRUE(launcher->OnDemandFiles().empty());
        // The list stays until the close deletes it.
        EXPECT_EQ(InGame("updates.lst"), !m_closed);
        EXPECT_EQ(TreeOf(m_sentinel), Tree{});
    }

    // The game folder is what it was before the run with a.txt, next.txt and what else end
    // names changed, and holds nothing else; download is a.txt.utmp's expected content.
    void ExpectGameFolder(const EndState& end, const std::string& download = "") {
        Tree expected = m_before;
        expected["a.txt"] = Describe(end.a);
        expected["next.txt"] = Describe(end.next);
        if (end.download) {
            expected["a.txt.utmp"] = Describe(download);
        }
        for (const auto& [name, content] : end.extra) {
            expected[name] = Describe(content);
        }
        EXPECT_EQ(GameTree(), expected);
        const std::vector<std::string> messages =
            end.message
                ? std::vector<std::string>{"Error while downloading " + server.Url("a.txt.7z")}
                : std::vector<std::string>{};
        EXPECT_EQ(view.Messages(), messages);
    }

    void PlaceOldFiles() {
        WriteFile(game / "a.txt", "old");
        WriteFile(game / "next.txt", "old");
    }

    Tree m_before;

private:
    fs::path m_sentinel;
    bool m_mounted = false;
    bool m_closed = false;
};

// ---------------------------------------------------------------------------------------------
// How the server answers for a.txt's archive.

struct ServerRow {
    const char* name;
    void (*setup)(HostileRun&);  // faults for /a.txt.7z, other servers
    EndState end;
    int requests = 1;  // requests for /a.txt.7z at the update server; -1: not counted
    // With end.download: what a.txt.utmp holds.
    std::string (*download)(HostileRun&) = nullptr;
    // When the test closes the window, with the run stuck in a.txt's download.
    bool (*closeWhen)(HostileRun&) = nullptr;
    void (*check)(HostileRun&) = nullptr;  // more checks after the run
};

void PrintTo(const ServerRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr std::size_t kManyMegabytes = 12 << 20;
constexpr std::size_t kAnnounced = 1000;

// The status line and headers of a 200 answer announcing length bytes.
std::string Answer(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// Sends a.txt's download to a raw server answering with answer.
void ServeRaw(HostileRun& t, std::string answer) {
    t.raw = std::make_unique<RawServer>(std::move(answer));
    t.server.SetFault("/a.txt.7z", Fault::Redirect(t.raw->Url("a.txt.7z")));
}

// How a server that knows byte ranges answers one request for a body tagged etag: the part
// asked for ("Range: bytes=N-") when the request's "If-Range" names etag, else the whole body.
// The answer's body stops (and the connection with it) at the body's byte cutAt. A server
// that lies names another start in its Content-Range than the one it sends.
struct RangeAnswerOf {
    std::string body;
    std::string etag;
    std::size_t cutAt = std::string::npos;
    bool ranges = true;  // false: the Range is ignored
    bool lies = false;
};

// The value of a request's header, "" when absent.
std::string HeaderOf(const std::string& request, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const auto at = request.find(key);
    if (at == std::string::npos) {
        return "";
    }
    const auto start = at + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

std::string RangeAnswer(const std::string& request, const RangeAnswerOf& of) {
    std::size_t from = 0;
    const std::string range = HeaderOf(request, "Range");
    const bool partial = of.ranges && range.starts_with("bytes=") && range.ends_with("-") &&
                         HeaderOf(request, "If-Range") == of.etag;
    if (partial) {
        from = std::stoul(range.substr(6, range.size() - 7));
    }
    const std::string rest = of.body.substr(std::min(from, of.body.size()));
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "ETag: " + of.etag + "\r\nContent-Length: " + std::to_string(rest.size()) + "\r\n";
    if (partial) {
        const std::size_t named = of.lies ? 0 : from;
        head += "Content-Range: bytes " + std::to_string(named) + "-" +
                std::to_string(named + rest.size() - 1) + "/" + std::to_string(of.body.size()) +
                "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    const std::size_t end = of.cutAt == std::string::npos ? of.body.size() : of.cutAt;
    return head + rest.substr(0, end > from ? end - from : 0);
}

// Sends a.txt's download to a server that answers the n-th request (from 0) as answers[n]
// says (the last one repeating), given the archive it serves.
void ServeRanges(HostileRun& t,
                 std::function<RangeAnswerOf(int index, const std::string& archive)> answers) {
    const std::string archive = ReadFile(t.updates / "a.txt.7z");
    t.raw = std::make_unique<RawServer>(
        [answers = std::move(answers), archive](const std::string& request, int index) {
            return RangeAnswer(request, answers(index, archive));
        });
    t.server.SetFault("/a.txt.7z", Fault::Redirect(t.raw->Url("a.txt.7z")));
}

// The "Range" header of the raw server's requests, in order.
std::vector<std::string> RangesAsked(HostileRun& t) {
    std::vector<std::string> ranges;
    for (const auto& request : t.raw->Seen()) {
        ranges.push_back(HeaderOf(request, "Range"));
    }
    return ranges;
}

std::vector<ServerRow> ServerRows() {
    return {
        // A connection broken half way: the next attempt asks for the rest only.
        {.name = "ResumedAfterACut",
         .setup =
             [](HostileRun& t) {
                 ServeRanges(t, [](int index, const std::string& archive) {
                     return RangeAnswerOf{
                         .body = archive,
                         .etag = "\"v1\"",
                         .cutAt = index == 0 ? archive.size() / 2 : std::string::npos};
                 });
             },
         .end = kReplaced,
         .requests = 2,
         .check =
             [](HostileRun& t) {
                 const std::size_t half = ReadFile(t.updates / "a.txt.7z").size() / 2;
                 EXPECT_EQ(RangesAsked(t),
                           (std::vector<std::string>{"", "bytes=" + std::to_string(half) + "-"}));
             }},
        // Cut again within the resumed part: the third attempt resumes further on.
        {.name = "CutInTheMiddleOfAResumedDownload",
         .setup =
             [](HostileRun& t) {
                 ServeRanges(t, [](int index, const std::string& archive) {
                     const std::size_t cuts[] = {archive.size() / 4, archive.size() / 2};
                     return RangeAnswerOf{.body = archive,
                                          .etag = "\"v1\"",
                                          .cutAt = index < 2 ? cuts[index] : std::string::npos};
                 });
             },
         .end = kReplaced,
         .requests = 3,
         .check =
             [](HostileRun& t) {
                 const std::size_t size = ReadFile(t.updates / "a.txt.7z").size();
                 EXPECT_EQ(RangesAsked(t),
                           (std::vector<std::string>{"", "bytes=" + std::to_string(size / 4) + "-",
                                                     "bytes=" + std::to_string(size / 2) + "-"}));
             }},
        // A server that ignores ranges sends the whole archive again: it starts over.
        {.name = "RangeIgnored",
         .setup =
             [](HostileRun& t) {
                 ServeRanges(t, [](int index, const std::string& archive) {
                     return RangeAnswerOf{
                         .body = archive,
                         .etag = "\"v1\"",
                         .cutAt = index == 0 ? archive.size() / 2 : std::string::npos,
                         .ranges = false};
                 });
             },
         .end = kReplaced,
         .requests = 2},
        // The archive changed on the server between the attempts: the part of the old one is
        // dropped and the new one fetched whole.
        {.name = "ValidatorChanged",
         .setup =
             [](HostileRun& t) {
                 Pack(t.elsewhere / "old.7z", "a.txt", "an older a.txt of another length");
                 const std::string older = ReadFile(t.elsewhere / "old.7z");
                 ServeRanges(t, [older](int index, const std::string& archive) {
                     if (index == 0) {
                         return RangeAnswerOf{
                             .body = older, .etag = "\"v1\"", .cutAt = older.size() / 2};
                     }
                     return RangeAnswerOf{.body = archive, .etag = "\"v2\""};
                 });
             },
         .end = kReplaced,
         .requests = 2},
        // A part that does not start where the kept bytes end fails the attempt; the next one
        // starts over.
        {.name = "RangeAnsweredFromElsewhere",
         .setup =
             [](HostileRun& t) {
                 ServeRanges(t, [](int index, const std::string& archive) {
                     return RangeAnswerOf{
                         .body = archive,
                         .etag = "\"v1\"",
                         .cutAt = index == 0 ? archive.size() / 2 : std::string::npos,
                         .lies = index == 1};
                 });
             },
         .end = kReplaced,
         .requests = 3,
         .check = [](HostileRun& t) { EXPECT_EQ(RangesAsked(t).back(), ""); }},
        {.name = "Status404",
         .setup = [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Status(404)); },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "Status500",
         .setup = [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Status(500)); },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "Status403",
         .setup = [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Status(403)); },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "EmptyBody",
         .setup = [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Body("")); },
         .end = kNotExtracted,
         .download = [](HostileRun&) { return std::string(); }},
        {.name = "RedirectToAnArchiveOnThisServer",
         .setup =
             [](HostileRun& t) {
                 fs::create_directories(t.updates / "mirror");
                 fs::copy_file(t.updates / "a.txt.7z", t.updates / "mirror/a.txt.7z");
                 t.server.SetFault("/a.txt.7z", Fault::Redirect("/mirror/a.txt.7z"));
             },
         .end = kReplaced,
         .check = [](HostileRun& t) { EXPECT_EQ(t.server.Requests("/mirror/a.txt.7z"), 1); }},
        // A mirror elsewhere is followed, as a browser or the system's client would.
        {.name = "RedirectToAnotherServer",
         .setup =
             [](HostileRun& t) {
                 Pack(t.elsewhere / "a.txt.7z", "a.txt", "new");
                 t.other = std::make_unique<TestHttpServer>(t.elsewhere.Path());
                 t.server.SetFault("/a.txt.7z", Fault::Redirect(t.other->Url("a.txt.7z"), 301));
             },
         .end = kReplaced,
         .check = [](HostileRun& t) { EXPECT_EQ(t.other->Requests("/a.txt.7z"), 1); }},
        // A server may not send the client to a local file, even a good archive.
        {.name = "RedirectToALocalFile",
         .setup =
             [](HostileRun& t) {
                 Pack(t.elsewhere / "a.txt.7z", "a.txt", "new");
                 t.server.SetFault(
                     "/a.txt.7z", Fault::Redirect("file://" + (t.elsewhere / "a.txt.7z").string()));
             },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "RedirectLoop",
         .setup =
             [](HostileRun& t) {
                 t.server.SetFault("/a.txt.7z", Fault::Redirect("/loop"));
                 t.server.SetFault("/loop", Fault::Redirect("/a.txt.7z"));
             },
         .end = kDownloadFailed,
         .requests = -1,
         .check = [](HostileRun& t) { EXPECT_GE(t.server.Requests("/loop"), 4); }},
        {.name = "BodyCutShort",
         .setup =
             [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::CutShort(100000, 40000)); },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "StalledBody",
         .setup = [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Stall(100000, 4096)); },
         .end = kUntouched,
         .closeWhen = [](HostileRun& t) { return t.server.StallsReached() >= 1; }},
        // Never slow enough to count as stalled: only the close ends it.
        {.name = "OneBytePerSecond",
         .setup =
             [](HostileRun& t) { t.server.SetFault("/a.txt.7z", Fault::Trickle(100, 1, 1000ms)); },
         .end = kUntouched,
         // Once the archive's bytes move its bar (normally the second byte, a second after
         // the first); the list's own download moved the bar before, and set it back to 0.
         .closeWhen =
             [](HostileRun& t) {
                 return t.server.Requests("/a.txt.7z") >= 1 && t.view.FileGauge().Position() > 0;
             }},
        // Only the announced bytes are the body.
        {.name = "BodyFarLongerThanAnnounced",
         .setup =
             [](HostileRun& t) {
                 ServeRaw(t, Answer(kAnnounced) + TestHttpServer::GeneratedBytes(0, kAnnounced) +
                                 RandomBytes(4 << 20, 9));
             },
         .end = kNotExtracted,
         .download = [](HostileRun&) { return TestHttpServer::GeneratedBytes(0, kAnnounced); },
         .check = [](HostileRun& t) { EXPECT_EQ(t.raw->Requests(), 1); }},
        // The archive itself with no status line nor headers before it: no HTTP answer.
        {.name = "NoStatusLine",
         .setup = [](HostileRun& t) { ServeRaw(t, ReadFile(t.updates / "a.txt.7z")); },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "HeaderOfAMegabyte",
         .setup =
             [](HostileRun& t) {
                 ServeRaw(t, "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1 << 20, 'x') +
                                 "\r\nContent-Length: 3\r\n\r\nnew");
             },
         .end = kDownloadFailed,
         .requests = 4},
        // A length that cannot be read gives no way to tell a whole body from a cut one.
        {.name = "ContentLengthBeyondAnyFile",
         .setup =
             [](HostileRun& t) {
                 ServeRaw(t, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n" +
                                 TestHttpServer::GeneratedBytes(0, kAnnounced));
             },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "NegativeContentLength",
         .setup =
             [](HostileRun& t) {
                 ServeRaw(t, "HTTP/1.1 200 OK\r\nContent-Length: -1000\r\n\r\n" +
                                 TestHttpServer::GeneratedBytes(0, kAnnounced));
             },
         .end = kDownloadFailed,
         .requests = 4},
        {.name = "ManyMegabytesThatAreNoArchive",
         .setup =
             [](HostileRun& t) {
                 t.server.SetFault("/a.txt.7z", Fault::Generated(kManyMegabytes));
             },
         .end = kNotExtracted,
         .download = [](HostileRun&) { return TestHttpServer::GeneratedBytes(0, kManyMegabytes); }},
    };
}

class HostileServer : public HostileRun,
                      public ::testing::WithParamInterface<std::tuple<ServerRow, RunKind>> {};

TEST_P(HostileServer, AnAnswerForAnArchiveEndsTheRunCleanly) {
    const auto& [row, run] = GetParam();
    PlaceOldFiles();
    published.Add({"a.txt", "new", FlagOf(run)});
    published.Add({"next.txt", "new", FlagOf(run)});
    published.WriteList();
    row.setup(*this);

    if (row.closeWhen) {
        RunUpdate(run, [&] { return row.closeWhen(*this); });
    } else {
        RunUpdate(run);
    }
    ASSERT_FALSE(HasFatalFailure());

    ExpectRunEnded(run, FailedOf(row.end, row.closeWhen != nullptr));
    ExpectGameFolder(row.end, row.download ? row.download(*this) : "");
    if (row.requests >= 0) {
        EXPECT_EQ(server.Requests("/a.txt.7z"), row.requests);
    }
    if (row.check) {
        row.check(*this);
    }
}

// A download that a run could not finish (the connection broke after half the archive, and
// every later attempt broke before any byte came) is kept under a name of its own, never as a
// download; the next run asks for the rest when the server's validator still holds, and
// fetches it whole when the server ignores ranges or the archive changed.
struct PartRow {
    const char* name;
    std::string etag;  // the server's tag of the archive in the next run
    bool ranges;       // whether the server honours ranges in the next run
};

class PartKeptForTheNextRun : public HostileRun, public ::testing::WithParamInterface<PartRow> {};

TEST_P(PartKeptForTheNextRun, TheNextRunTakesItUpOrStartsOver) {
    const PartRow& row = GetParam();
    PlaceOldFiles();
    published.Add({"a.txt", std::string(4000, 'n'), 'n'});
    published.Add({"next.txt", "new", 'n'});
    published.WriteList();
    const std::string archive = ReadFile(updates / "a.txt.7z");
    const std::size_t half = archive.size() / 2;
    ServeRanges(*this, [&row, half](int index, const std::string& served) {
        if (index < 4) {  // the first run
            return RangeAnswerOf{.body = served, .etag = "\"v1\"", .cutAt = half};
        }
        return RangeAnswerOf{.body = served, .etag = row.etag, .ranges = row.ranges};
    });

    RunUpdate(RunKind::OnDemand);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Game("a.txt"), "old");
    EXPECT_EQ(Game("next.txt"), "new");
    EXPECT_FALSE(InGame("a.txt.utmp"));  // the part never passes for a whole download
    ASSERT_TRUE(InGame("a.txt.upart"));
    EXPECT_EQ(view.StatusText(), "1 file could not be updated: a.txt");
    EXPECT_EQ(RangesAsked(*this),
              (std::vector<std::string>{"", "bytes=" + std::to_string(half) + "-",
                                        "bytes=" + std::to_string(half) + "-",
                                        "bytes=" + std::to_string(half) + "-"}));

    launcher->ImgBtn2Click();
    WaitIdle();
    EXPECT_EQ(Game("a.txt"), std::string(4000, 'n'));
    EXPECT_FALSE(InGame("a.txt.upart"));
    EXPECT_FALSE(InGame("a.txt.utmp"));
    EXPECT_EQ(view.StatusText(), kAllUpdatedStatus);
    ASSERT_EQ(raw->Requests(), 5);
    EXPECT_EQ(RangesAsked(*this)[4], "bytes=" + std::to_string(half) + "-");
    EXPECT_EQ(HeaderOf(raw->Seen()[4], "If-Range"), "\"v1\"");
}

INSTANTIATE_TEST_SUITE_P(, PartKeptForTheNextRun,
                         ::testing::Values(PartRow{"Continued", "\"v1\"", true},
                                           PartRow{"ValidatorChanged", "\"v2\"", true},
                                           PartRow{"RangeIgnored", "\"v1\"", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What the server hands out as the list. The game folder holds ok.txt and last.txt, both "old";
// the server has "new" archives for them and for every other path a list might name.

struct ListRow {
    const char* name;
    // The list the server hands out, its entries flagged for the run under test.
    Fault (*list)(HostileRun&, char flag);
    std::set<std::string> fetched = {};  // the archives the runs fetch, each once
    Tree updated = {};                   // the files that change, with their new content
    bool boundedMemory = false;          // a list far above any real one is never read into memory
    // The list is longer than any list the launcher accepts: every download of it fails as a
    // download does, and no run starts.
    bool refused = false;
};

void PrintTo(const ListRow& row, std::ostream* os) {
    *os << row.name;
}

// Publishes path's "new" archive and gives its entry.
std::string EntryFor(HostileRun& t, const std::string& path, char flag) {
    t.published.Add({path, "new", flag});
    return t.published.Entries().back();
}

constexpr std::uint64_t kHugeList = 100ull << 20;

std::vector<ListRow> ListRows() {
    return {
        {.name = "HtmlPage",
         .list =
             [](HostileRun& t, char flag) {
                 EntryFor(t, "ok.txt", flag);
                 return Fault::Body(
                     "<!DOCTYPE html>\r\n<html><head><title>Welcome</title></head>\r\n"
                     "<body>\r\n<p>Our new site is coming soon.</p>\r\n"
                     "<a href=\"/?fcount=1\">F1=ok.txt</a>\r\n</body></html>\r\n");
             }},
        // Has NULs: only the bytes before the first are read, and they hold no list.
        {.name = "BinaryGarbage",
         .list = [](HostileRun&, char) { return Fault::Generated(64 * 1024); }},
        {.name = "GarbageWithoutNuls",
         .list =
             [](HostileRun&, char) {
                 std::string bytes = RandomBytes(64 * 1024, 5);
                 for (char& byte : bytes) {
                     byte = byte == '\0' ? '=' : byte;
                 }
                 return Fault::Body(bytes);
             }},
        {.name = "HundredMegabytes",
         .list = [](HostileRun&, char) { return Fault::Generated(kHugeList); },
         .boundedMemory = true,
         .refused = true},
        // Only the keys present cost anything; a number above the count is not read.
        {.name = "LargestCountWithFewEntries",
         .list =
             [](HostileRun& t, char flag) {
                 return Fault::Body(
                     "[files]\r\nfcount=2147483647\r\nF1=" + EntryFor(t, "ok.txt", flag) +
                     "\r\nF2147483647=" + EntryFor(t, "last.txt", flag) +
                     "\r\nF2147483648=" + EntryFor(t, "beyond.txt", flag) + "\r\n");
             },
         .fetched = {"/ok.txt.7z", "/last.txt.7z"},
         .updated = {{"ok.txt", "new"}, {"last.txt", "new"}}},
        // An archive waits on the server where each escaping entry's address leads, so a path
        // let through would write into the sentinel.
        {.name = "PathsLeadingOutOfTheFolder",
         .list =
             [](HostileRun& t, char flag) {
                 const std::string s = t.Sentinel().filename().string();
                 Pack(t.updates / s / "evil.txt.7z", "evil.txt", "evil");
                 const std::string fields = std::string("|1|10|") + flag;
                 const std::vector<std::string> paths{
                     (t.Sentinel() / "evil.txt").string(),
                     "..\\" + s + "\\evil.txt",
                     "../" + s + "/evil.txt",
                     "sub\\..\\..\\" + s + "\\evil.txt",
                     "\\evil.txt",
                     "\\\\127.0.0.1\\share\\evil.txt",
                     "C:\\evil.txt",
                     "C:evil.txt",
                 };
                 std::string list =
                     "[files]\r\nfcount=" + std::to_string(paths.size() + 1) + "\r\n";
                 for (std::size_t i = 0; i < paths.size(); ++i) {
                     list += "F" + std::to_string(i + 1) + "=" + paths[i] + fields + "\r\n";
                 }
                 list += "F" + std::to_string(paths.size() + 1) + "=" +
                         EntryFor(t, "ok.txt", flag) + "\r\n";
                 return Fault::Body(list);
             },
         .fetched = {"/ok.txt.7z"},
         .updated = {{"ok.txt", "new"}}},
        // A NUL would cut a name short at the system; a list ends at its first NUL, so the
        // entry it cuts reads ".." (no entry at all) and nothing after it is read.
        {.name = "NulInAPath",
         .list =
             [](HostileRun& t, char flag) {
                 const std::string s = t.Sentinel().filename().string();
                 Pack(t.updates / s / "evil.txt.7z", "evil.txt", "evil");
                 std::string list = "[files]\r\nfcount=2\r\nF1=..";
                 list += '\0';
                 list += "\\" + s + "\\evil.txt|1|10|" + flag +
                         "\r\nF2=" + EntryFor(t, "ok.txt", flag) + "\r\n";
                 return Fault::Body(list);
             }},
    };
}

class HostileList : public HostileRun,
                    public ::testing::WithParamInterface<std::tuple<ListRow, RunKind>> {};

TEST_P(HostileList, AListThatIsWrongFetchesNothingItDoesNotName) {
    const auto& [row, run] = GetParam();
    WriteFile(game / "ok.txt", "old");
    WriteFile(game / "last.txt", "old");
    server.SetFault("/updates.lst", row.list(*this, FlagOf(run)));
    const bool measure = row.boundedMemory && ResetPeakMemory();
    const long startKib = MemoryKib("VmRSS");

    RunUpdate(run);
    ASSERT_FALSE(HasFatalFailure());

    if (measure) {
        const long grewKib = MemoryKib("VmHWM") - startKib;
        std::printf("peak memory growth over the run: %ld KiB\n", grewKib);
        EXPECT_LT(grewKib, static_cast<long>(kHugeList / 1024 / 2));
    }
    if (row.refused) {
        // The start-up's download, and the check's, each fail after four attempts.
        const int downloads = run == RunKind::StartUp ? 1 : 2;
        EXPECT_FALSE(launcher->Busy());
        // The check clears the status line before its download, and finds no list to run.
        EXPECT_EQ(view.StatusText(), run == RunKind::StartUp ? kListNotFoundStatus : "");
        EXPECT_TRUE(view.StartVisible());
        EXPECT_TRUE(view.CheckEnabled());
        EXPECT_EQ(view.Messages(),
                  std::vector<std::string>(downloads,
                                           "Error while downloading " + server.Url("updates.lst")));
        EXPECT_EQ(GameTree(), m_before);
        EXPECT_FALSE(InGame("updates.lst"));
        EXPECT_EQ(TreeOf(Sentinel()), Tree{});
        EXPECT_EQ(view.Calls("SetTotalProgressMax"), std::vector<std::string>{});
        EXPECT_EQ(server.TotalRequests(), 4 * downloads);
        return;
    }
    ExpectRunEnded(run);
    Tree expected = m_before;
    for (const auto& [name, content] : row.updated) {
        expected[name] = Describe(content);
    }
    EXPECT_EQ(GameTree(), expected);
    EXPECT_EQ(view.Messages(), std::vector<std::string>{});
    // The run starts with a bar of its entries; one that downloads turns it to bytes.
    std::vector<std::string> totals = view.Calls("SetTotalProgressMax");
    if (totals.size() == 2) {
        EXPECT_EQ(totals[1], "SetTotalProgressMax(1000)");
        totals.pop_back();
    }
    EXPECT_EQ(totals, row.fetched.empty()
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{"SetTotalProgressMax(" +
                                                     std::to_string(row.fetched.size()) + ")"});
    const int lists = run == RunKind::StartUp ? 1 : 2;
    EXPECT_EQ(server.Requests("/updates.lst"), lists);
    for (const std::string& path : row.fetched) {
        EXPECT_EQ(server.Requests(path), 1) << path;
    }
    EXPECT_EQ(server.TotalRequests(), lists + static_cast<int>(row.fetched.size()));
}

// ---------------------------------------------------------------------------------------------
// What a.txt's archive holds, and the room there is to unpack it.

// A row's archive that this system cannot make: the row skips.
struct CannotMake : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ArchiveRow {
    const char* name;
    // Builds the archive the server hands out for a.txt, whose entry wants "new".
    void (*make)(HostileRun&, const fs::path& archive);
    EndState end;               // with end.download, a.txt.utmp holds the archive as it was served
    std::size_t smallDisk = 0;  // > 0: the game folder lies on a file system of this size
    const char* listedSize = nullptr;  // the entry's size field; null: the archive's own size
};

void PrintTo(const ArchiveRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr const char* kStoredContent = "the new content of a.txt, stored as it is";

std::vector<ArchiveRow> ArchiveRows() {
    return {
        {.name = "AbsoluteItem",
         .make =
             [](HostileRun& t, const fs::path& archive) {
                 Pack(archive, "a.txt", "new");
                 test::RunSevenZip(archive.parent_path(),
                                   {"rn", archive.filename().string(), "a.txt",
                                    (t.Sentinel() / "evil.txt").string()});
             },
         .end = kNotExtracted},
        {.name = "ParentItem",
         .make =
             [](HostileRun& t, const fs::path& archive) {
                 Pack(archive, "a.txt", "new");
                 test::RunSevenZip(archive.parent_path(),
                                   {"rn", archive.filename().string(), "a.txt",
                                    "../" + t.Sentinel().filename().string() + "/evil.txt"});
             },
         .end = kNotExtracted},
        {.name = "LinkItem",
         .make =
             [](HostileRun& t, const fs::path& archive) {
                 TempDir scratch;
                 std::error_code refused;
                 fs::create_symlink(t.Sentinel() / "evil.txt", scratch / "a.txt", refused);
                 if (refused) {
                     throw CannotMake("this system makes no symbolic links: " + refused.message());
                 }
                 test::MakeArchive(scratch.Path(), archive, {"a.txt"}, {"-snl", "-mx=1"});
             },
         .end = kNotExtracted},
        // The data arrive whole; only the stored CRC at the item's end tells they are wrong.
        {.name = "WrongStoredCrc",
         .make =
             [](HostileRun&, const fs::path& archive) {
                 Pack(archive, "a.txt", kStoredContent, {"-m0=Copy"});
                 test::FlipBytes(archive, test::OffsetOf(archive, kStoredContent) + 10);
             },
         .end = kNotExtracted},
        // Unpacked as it is: the entry's CRC is not what the file must become, only what
        // tells a file to fetch. The next check fetches it again.
        {.name = "OtherContentThanListed",
         .make = [](HostileRun&, const fs::path& archive) { Pack(archive, "a.txt", "other"); },
         .end = {.a = "other", .next = "new"}},
        // An archive writes its entry's file and nothing else: another file, or a second one
        // beside it (here the launcher's own settings, which name the server), is refused
        // before a byte of it is written.
        {.name = "OtherFileThanListed",
         .make = [](HostileRun&, const fs::path& archive) { Pack(archive, "b.txt", "b"); },
         .end = kNotExtracted},
        {.name = "SettingsBesideTheListedFile",
         .make =
             [](HostileRun&, const fs::path& archive) {
                 TempDir scratch;
                 WriteFile(scratch / "updater.ini",
                           "[main]\nUpdatesUrl=http://elsewhere.invalid/\n");
                 WriteFile(scratch / "a.txt", "new");
                 test::MakeArchive(scratch.Path(), archive, {"updater.ini", "a.txt"}, {"-mx=1"});
             },
         // 7-Zip stores a.txt first: it is unpacked, then the settings fail the entry
         // unwritten, and the run goes on.
         .end = {.a = "new", .next = "new", .download = true, .unpackFailed = true}},
        {.name = "TheListedFileTwice",
         .make =
             [](HostileRun&, const fs::path& archive) {
                 TempDir scratch;
                 WriteFile(scratch / "a.txt", "new");
                 WriteFile(scratch / "sub/a.txt", "new");
                 test::MakeArchive(scratch.Path(), archive, {"a.txt", "sub/a.txt"}, {"-mx=1"});
             },
         .end = {.a = "new", .next = "new", .download = true, .unpackFailed = true}},
        // Without a signed size, what the list gives for the archive bounds what it unpacks to:
        // 80 MiB of zeros listed as a 1-byte archive are cut off at the floor of that bound.
        {.name = "BombBeyondTheListedSize",
         .make = [](HostileRun&,
                    const fs::path& archive) { Pack(archive, "a.txt", std::string(80 << 20, 0)); },
         .end = kNotExtracted,
         .listedSize = "1"},
        {.name = "ItemLargerThanTheFreeSpace",
         .make = [](HostileRun&,
                    const fs::path& archive) { Pack(archive, "a.txt", std::string(4 << 20, 'x')); },
         .end = kNotExtracted,
         .smallDisk = 1 << 20},
        // The download fits, but once the item has failed there is no room to put it back
        // either: it is lost, whole, and the next run fetches it again.
        {.name = "ArchiveAndItemOutgrowTheDisk",
         .make = [](HostileRun&,
                    const fs::path& archive) { Pack(archive, "a.txt", RandomBytes(700 << 10, 4)); },
         .end = {.a = "old", .next = "new", .unpackFailed = true},
         .smallDisk = 1 << 20},
        {.name = "ArchiveLargerThanTheFreeSpace",
         .make = [](HostileRun&,
                    const fs::path& archive) { Pack(archive, "a.txt", RandomBytes(2 << 20, 3)); },
         .end = kDownloadFailed,
         .smallDisk = 1 << 20},
    };
}

class HostileArchive : public HostileRun,
                       public ::testing::WithParamInterface<std::tuple<ArchiveRow, RunKind>> {};

TEST_P(HostileArchive, AnArchiveThatIsWrongFailsOnlyItsOwnFile) {
    const auto& [row, run] = GetParam();
    if (row.smallDisk > 0) {
        if (const std::string why = MountSmallDisk(row.smallDisk); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    PlaceOldFiles();
    const fs::path archive = updates / "a.txt.7z";
    try {
        row.make(*this, archive);
    } catch (const CannotMake& e) {
        GTEST_SKIP() << e.what();
    }
    const std::string served = ReadFile(archive);
    const std::string listed =
        row.listedSize != nullptr ? row.listedSize : std::to_string(served.size());
    published.AddRawEntry("a.txt|" + CrcTextOf("new") + "|" + listed + "|" + FlagOf(run));
    published.Add({"next.txt", "new", FlagOf(run)});
    published.WriteList();

    RunUpdate(run);
    ASSERT_FALSE(HasFatalFailure());

    ExpectRunEnded(run, FailedOf(row.end, false));
    ExpectGameFolder(row.end, served);
    EXPECT_EQ(server.Requests("/a.txt.7z"), row.end.message ? 4 : 1);
}

// ---------------------------------------------------------------------------------------------
// A patch offered for a.txt (from "old" to "new") that is wrong: every such patch is refused
// before or while it is applied, and the archive brings the file in the same run, without a
// message. The list names each patch with its true size and SHA-256, so that the patch itself
// arrives whole and the launcher must judge what it says.

struct PatchRow {
    const char* name;
    std::string (*make)();         // the patch's bytes
    std::uint64_t listedSize = 3;  // the size the list gives the patched a.txt
    const char* why = nullptr;     // what the log says of it; null: the patch is sound
};

void PrintTo(const PatchRow& row, std::ostream* os) {
    *os << row.name;
}

std::string MadePatch(const std::string& from, const std::string& to) {
    TempDir scratch;
    WriteFile(scratch / "old", from);
    WriteFile(scratch / "new", to);
    {
        PendingFile out(scratch / "patch");
        if (!MakePatch(scratch / "old", scratch / "new", out.Fd(), {.level = 3}, UINT64_MAX)) {
            throw std::runtime_error("no patch");
        }
        out.Commit();
    }
    return ReadFile(scratch / "patch");
}

// A zstd frame written by hand: a window of 2^windowLog bytes, a content size field of
// sizeBytes bytes (1: none) declaring declared, and "new" as its one raw block.
std::string HandFrame(int windowLog, int sizeBytes, std::uint64_t declared) {
    std::string frame = "\x28\xB5\x2F\xFD";
    const int flag = sizeBytes == 8 ? 3 : sizeBytes == 4 ? 2 : 0;
    frame += static_cast<char>(flag << 6);
    frame += static_cast<char>((windowLog - 10) << 3);
    for (int i = 0; i < sizeBytes && flag != 0; ++i) {
        frame += static_cast<char>((declared >> (8 * i)) & 0xFF);
    }
    frame += std::string("\x19\x00\x00", 3) + "new";
    return frame;
}

std::vector<PatchRow> PatchRows() {
    return {
        {.name = "SoundPatch", .make = [] { return MadePatch("old", "new"); }},
        {.name = "NotAPatch",
         .make = [] { return std::string("no zstd frame at all"); },
         .why = "not a patch"},
        {.name = "WindowLargerThanAllowed",
         .make = [] { return HandFrame(30, 4, 3); },
         .why = "asks for a window"},
        {.name = "MakesMoreThanListed",
         .make = [] { return HandFrame(10, 4, 10 << 20); },
         .why = "the list says 3"},
        // A few bytes that claim a terabyte, and a list that claims it too.
        {.name = "Bomb",
         .make = [] { return HandFrame(10, 8, 1ull << 40); },
         .listedSize = 1ull << 40,
         .why = "would leave the disk full"},
        {.name = "CutShort",
         .make =
             [] {
                 const std::string patch = MadePatch("old", "new");
                 return patch.substr(0, patch.size() - 2);
             },
         .why = "ends before"},
        {.name = "GoesOnAfterItsFrame",
         .make = [] { return MadePatch("old", "new") + "tail"; },
         .why = "goes on after"},
        {.name = "MakesOtherBytes",
         .make = [] { return MadePatch("old", "odd"); },
         .why = "its CRC differs"},
    };
}

class HostilePatch : public HostileRun,
                     public ::testing::WithParamInterface<std::tuple<PatchRow, RunKind>> {};

TEST_P(HostilePatch, APatchThatIsWrongGivesWayToTheArchive) {
    const auto& [row, run] = GetParam();
    PlaceOldFiles();
    published.Add({"a.txt", "new", FlagOf(run)});
    published.Add({"next.txt", "new", FlagOf(run)});
    published.WriteList();
    const std::string bytes = row.make();
    const PatchOffer offer{
        .baseCrc = CrcTextOf("old"), .size = bytes.size(), .sha256 = Sha256Of(bytes)};
    WriteFile(updates / PatchRelativePath("a.txt", offer), bytes);
    const FilePatches patches{
        .fileSize = row.listedSize, .fileSha256 = Sha256Of("new"), .offers = {offer}};
    WriteFile(updates / "updates.lst", ReadFile(updates / "updates.lst") + "\r\n[patches]\r\nF1=" +
                                           FilePatchesText(patches) + "\r\n");

    RunUpdate(run);
    ASSERT_FALSE(HasFatalFailure());

    ExpectRunEnded(run);
    ExpectGameFolder(kReplaced);
    EXPECT_EQ(server.Requests("/" + PatchRelativePath("a.txt", offer)), 1);
    EXPECT_EQ(server.Requests("/a.txt.7z"), row.why != nullptr ? 1 : 0);
    std::vector<std::string> told;
    for (const std::string& line : Log()) {
        if (line.find("patch not used") != std::string::npos) {
            told.push_back(line);
        }
    }
    EXPECT_EQ(told.size(), row.why != nullptr ? 1u : 0u) << ::testing::PrintToString(Log());
    if (row.why != nullptr && !told.empty()) {
        EXPECT_NE(told[0].find(row.why), std::string::npos) << told[0];
    }
}

template <class Row>
std::string RowName(const ::testing::TestParamInfo<std::tuple<Row, RunKind>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + RunName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(, HostileServer,
                         ::testing::Combine(::testing::ValuesIn(ServerRows()),
                                            ::testing::Values(RunKind::StartUp, RunKind::OnDemand)),
                         RowName<ServerRow>);
INSTANTIATE_TEST_SUITE_P(, HostileList,
                         ::testing::Combine(::testing::ValuesIn(ListRows()),
                                            ::testing::Values(RunKind::StartUp, RunKind::OnDemand)),
                         RowName<ListRow>);
INSTANTIATE_TEST_SUITE_P(, HostilePatch,
                         ::testing::Combine(::testing::ValuesIn(PatchRows()),
                                            ::testing::Values(RunKind::StartUp, RunKind::OnDemand)),
                         RowName<PatchRow>);
INSTANTIATE_TEST_SUITE_P(, HostileArchive,
                         ::testing::Combine(::testing::ValuesIn(ArchiveRows()),
                                            ::testing::Values(RunKind::StartUp, RunKind::OnDemand)),
                         RowName<ArchiveRow>);

}  // namespace
}  // namespace vestrel
