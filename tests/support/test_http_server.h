// An in-process HTTP server on 127.0.0.1 for engine tests: serves a folder of files and, per
// path, answers with switchable faults (error statuses, redirects, bodies cut short, stalls,
// slow trickles, large generated bodies). It counts requests per path so a test can check how
// many attempts a download made, and stops within milliseconds when destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vestrel::test {

// One answer of the server. Bodies that are not given literally are generated: byte i of the
// body is GeneratedBytes(i, 1), so a test can check what arrived without storing it.
struct Fault {
    enum class Kind { Body, Status, Redirect, CutShort, Stall, Held, Trickle, Generated, Endless };

    // 200 with this body and its Content-Length; Body("") is a 0-byte body.
    static Fault Body(std::string body);
    // This status (e.g. 404, 500) with an HTML body.
    static Fault Status(int status, std::string html = "<html><body>error</body></html>");
    // A redirect to location: a path on this server ("/next") or a whole address. A chain is
    // several paths redirecting one to the next; a loop is two paths redirecting to each other
    // (or one to itself).
    static Fault Redirect(std::string location, int status = 302);
    // Announces announced bytes in Content-Length, sends the first sent of them, then closes
    // the connection.
    static Fault CutShort(std::size_t announced, std::size_t sent);
    // Announces announced bytes, sends the first sent of them, then holds the connection open
    // without sending anything until ReleaseStalls() or the server's destruction, then closes
    // it. StallsReached() counts the responses that got to the stall.
    static Fault Stall(std::size_t announced, std::size_t sent);
    // 200 with this body: its first sent bytes at once, the rest once ReleaseStalls() was
    // called (closing the connection instead at the server's destruction). StallsReached()
    // counts the responses that got to the hold.
    static Fault Held(std::string body, std::size_t sent);
    // A whole body of size bytes, sent chunk bytes at a time with interval between chunks.
    static Fault Trickle(std::size_t size, std::size_t chunk, std::chrono::milliseconds interval);
    // 200 with a generated body of size bytes (Content-Length set), sent in large blocks.
    static Fault Generated(std::uint64_t size);
    // 200 with a generated body that never ends: chunked, without a Content-Length, sent in
    // large blocks until the client hangs up or the server stops.
    static Fault Endless();

    Kind kind = Kind::Body;
    int status = 200;
    std::string text;  // body, HTML or location
    std::uint64_t announced = 0;
    std::uint64_t sent = 0;
    std::size_t chunk = 0;
    std::chrono::milliseconds interval{0};
};

// Usage:
//
//     TempDir dir;
//     WriteFile(dir / "files/a.dll.7z", bytes);
//     TestHttpServer server(dir.Path());       // serves dir at http://127.0.0.1:PORT/
//     server.SetFault("/bad.7z", Fault::Status(404));
//     ... HTTPGetFile(server.BaseUrl() + "files/a.dll.7z", target) ...
//     EXPECT_EQ(server.Requests("/bad.7z"), 4);
//
// - Requests go to a fault set for their path (exact, without the query) if there is one,
//   else to the file of that path under the folder, else to a 404 with an HTML body.
// - A request for the headers alone (HEAD, a client opening its connections ahead) gets
//   the headers of the answer the next request for its path would get. It is counted by
//   HeadRequests() only: it takes no fault of a sequence and is no "last request".
// - With SetValidators(true), a file is served with an ETag made from its bytes, and a request
//   whose If-None-Match names it gets a 304 without a body, as a static server answers.
// - A file with a ".gz" file beside it is answered with that file and "Content-Encoding:
//   gzip" when the request accepts gzip (a precompressed file, as nginx's gzip_static serves).
// - Every method is safe to call from any thread while the server runs.
// - Each connection gets its own thread. The server closes a keep-alive connection that
//   stays idle for a second; a client that closes its end frees it at once. Destroy HTTP
//   clients before the server, so its destruction never waits for an idle connection.
class TestHttpServer {
public:
    // Listens on an ephemeral port of 127.0.0.1; folder may be empty (no files served).
    explicit TestHttpServer(std::filesystem::path folder = {});
    // The same, closing idle keep-alive connections after idleLimit instead of a second (for
    // tests that count connections on a loaded machine).
    TestHttpServer(std::filesystem::path folder, std::chrono::seconds idleLimit);
    // The same over HTTPS with this certificate and private key (PEM files).
    TestHttpServer(std::filesystem::path folder, const std::filesystem::path& certificate,
                   const std::filesystem::path& privateKey);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT/" ("https://" for HTTPS): ends in a slash, as an update
    // directory address does.
    std::string BaseUrl() const;
    // BaseUrl() followed by path (a leading "/" of path is dropped).
    std::string Url(std::string_view path) const;

    void SetFolder(std::filesystem::path folder);
    // Whether files are served with an ETag and answered 304 when unchanged (default: not).
    void SetValidators(bool on);
    // Every request for path gets this answer.
    void SetFault(const std::string& path, Fault fault);
    // The n-th request for path (counting from the call) gets faults[n-1]; once they are used
    // up, the last one repeats. E.g. {CutShort, Body} fails the first attempt only.
    void SetFaultSequence(const std::string& path, std::vector<Fault> faults);
    void ClearFault(const std::string& path);
    void ClearFaults();

    // Requests that arrived for path (without its query), and for all paths; HEAD requests
    // are not counted.
    int Requests(const std::string& path) const;
    int TotalRequests() const;
    // HEAD requests that arrived, for all paths.
    int HeadRequests() const;
    // The paths of the requests counted, in the order they arrived.
    std::vector<std::string> RequestPaths() const;
    // TCP connections accepted so far (a client that reuses its connection makes one).
    int Connections() const;
    void ResetCounts();
    // Value of a header of the last request that arrived ("" when absent).
    std::string LastRequestHeader(const std::string& name) const;
    // The same of the last request for path (without its query).
    std::string LastRequestHeader(const std::string& path, const std::string& name) const;

    // Responses that reached the stall of a Stall fault so far.
    int StallsReached() const;
    // Waits until StallsReached() >= count or limit passes; true when reached.
    bool WaitForStalls(int count, std::chrono::milliseconds limit) const;
    // Lets every stalled response (present and future ones until the next SetFault) end now.
    void ReleaseStalls();

    // The generated body bytes [offset, offset + length).
    static std::string GeneratedBytes(std::uint64_t offset, std::size_t length);

private:
    struct Route {
        std::vector<Fault> faults;
        int served = 0;  // requests answered from this sequence
    };

    TestHttpServer(std::filesystem::path folder, std::unique_ptr<httplib::Server> server,
                   std::string scheme, std::chrono::seconds idleLimit = std::chrono::seconds(1));
    void Handle(const httplib::Request& request, httplib::Response& response);
    void Answer(const Fault& fault, httplib::Response& response);
    void ServeFile(const httplib::Request& request, httplib::Response& response);
    // Waits while a stall holds: until released or the server stops.
    void HoldStall();
    // Waits interval unless the server stops meanwhile; false when it stops.
    bool Pause(std::chrono::milliseconds interval);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    std::string m_scheme;
    int m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::filesystem::path m_folder;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_requestPaths;  // of the requests counted, in order
    std::set<std::pair<std::string, int>> m_peers;
    std::map<std::string, std::string> m_lastHeaders;  // names in lower case
    std::map<std::string, std::map<std::string, std::string>> m_lastHeadersByPath;
    int m_headRequests = 0;
    int m_stalls = 0;
    bool m_released = false;
    bool m_validators = false;
    bool m_stopping = false;
};

}  // namespace vestrel::test
