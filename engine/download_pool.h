// The one download driver. Several downloads in flight at once for an update run (and the
// single downloads of HttpClient, one at a time): one thread drives libcurl's multi interface
// over every queued archive (HTTP/2 streams over one connection where the server offers it,
// otherwise a few HTTP/1.1 connections to the host), so that a run is not one round trip per
// file. Each download makes up to four attempts, one right after the other (fewer when another
// address can take over, or past its deadline); its body stays without a name until the run
// takes it. A download cut off keeps what arrived and asks for the rest; one that the run gives
// up (a stop, four failed attempts) keeps it under a name of its own for the next run (see
// Transfer). The connections can be opened ahead (Preconnect).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "body_check.h"
#include "http.h"

namespace vestrel {

// How one download is made, beyond its address and target.
struct DownloadOptions {
    // Without a check: the longest body accepted (0: the policy's archive cap).
    std::uint64_t sizeCap = 0;
    // A body cut off is continued by range, and one given up is kept under a name of its own
    // for the next run (see Transfer); without, every attempt starts over and nothing is kept.
    bool resume = true;
    RequestOptions request{};  // conditional, compressed; otherAddressesLeft ends it early
    // The same file at other addresses (mirrors), in order: a download that fails for want of a
    // server moves to the next with attempts of its own, starting its body over.
    std::vector<std::string> otherAddresses{};
};

struct DownloadLimits {
    long hostConnections = 8;  // HTTP/1.1 connections to one host at once
    bool multiplex = true;     // HTTP/2 streams over one connection where the server offers it
};

class DownloadPool {
public:
    struct Result {
        bool ok = false;                    // false: failed on all attempts, or stopped
        std::unique_ptr<PendingFile> body;  // with ok: the whole body, not yet named
        std::string error;                  // without ok: why the last attempt failed
        // Without ok: whether it failed for want of a server (see
        // HttpClient::LastFailureWantsAnotherServer).
        bool wantsAnotherServer = false;
        AnswerFacts answer;  // with ok: what the server said of the resource (a 304: no body)
        std::uint64_t received = 0;  // body bytes of its last attempt
        int attempts = 0;            // attempts begun
    };

    // stopRequested: the close's flag; at a stop every transfer ends within about 25 ms.
    // policy: the limits of every transfer; root: the folder no body is written outside of
    // (empty: anywhere).
    DownloadPool(const std::atomic<bool>& stopRequested, std::string userAgent,
                 DownloadLimits limits, TransferPolicy policy = {},
                 std::filesystem::path root = {});
    // Ends every transfer (their bodies are dropped) and the driving thread.
    ~DownloadPool();
    DownloadPool(const DownloadPool&) = delete;
    DownloadPool& operator=(const DownloadPool&) = delete;

    // Queues the download of url, whose body will be renamed over target by whoever takes it.
    // key names it in the calls below; a key is used once. check (may be null): what the body
    // must be, fed every byte as it arrives (see Transfer::Begin); a body it refuses is a
    // failed attempt.
    void Submit(std::size_t key, const std::string& url, const std::filesystem::path& target,
                std::unique_ptr<BodyCheck> check = nullptr, DownloadOptions options = {});
    // Queues a download before anyone knows that it is wanted (see ListHeadStart): it runs as
    // Submit's would, without a check, until Adopt names it, and one never adopted goes with
    // the pool, its body unnamed. A second one for the same target and address is dropped; one
    // from another address takes the target over, the first left to go with the pool.
    void SubmitAhead(const std::string& url, const std::filesystem::path& target,
                     DownloadOptions options = {});
    // Takes over under key the download submitted ahead into target from url, as if Submit had
    // queued it then; false when there is none. One from another address is left alone.
    bool Adopt(std::size_t key, const std::string& url, const std::filesystem::path& target);
    // Opens the connections the downloads will take, while the caller fetches the list they
    // come from: as many requests for url's headers alone (HEAD) as the limits allow
    // connections beyond those the downloads already submitted take, their answers dropped, each
    // leaving its connection open for the downloads that follow. Over TLS they wait for the first
    // connection to tell whether it carries HTTP/2 streams, so that a server that offers it gets
    // one connection. Nothing for a scheme other than http and https. A warm-up never fails a
    // download: one still going when a download needs its connection merely delays it, by at most
    // 10 s. Only the first call for an address opens any: it may come from each attempt of the
    // list's download. Thread-safe.
    void Preconnect(const std::string& url);
    // Waits at most slice for key's download to end. Its result once it has ended (the key is
    // then forgotten), nullopt while it runs.
    std::optional<Result> WaitFor(std::size_t key, std::chrono::milliseconds slice);
    // Body bytes that key's current attempt has received so far.
    std::uint64_t Received(std::size_t key);
    // Attempts key's download has begun so far (0 before the first).
    int Attempts(std::size_t key);
    // Body bytes every download of the pool has received from the network so far, retries
    // included; a part kept from an earlier run is not counted.
    std::uint64_t Arrived() const { return m_arrived.load(std::memory_order_relaxed); }

private:
    struct Job;
    class Driver;

    static std::shared_ptr<Job> MakeJob(const std::string& url, const std::filesystem::path& target,
                                        std::unique_ptr<BodyCheck> check, DownloadOptions options);
    // Hands a job to the driver (under m_mutex), or ends it once the driver has ended.
    void Queue(const std::shared_ptr<Job>& job);
    void Wake();

    const std::atomic<bool>& m_stopRequested;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::map<std::size_t, std::shared_ptr<Job>> m_jobs;  // submitted and not yet taken
    std::deque<std::shared_ptr<Job>> m_incoming;         // submitted, not yet started
    std::deque<std::string> m_warmUps;                   // addresses to open connections to
    // Submitted ahead and not yet adopted, by target.
    std::map<std::filesystem::path, std::shared_ptr<Job>> m_aheadJobs;
    bool m_quit = false;
    std::vector<std::string> m_preconnected;  // the addresses Preconnect has opened ahead
    std::atomic<std::uint64_t> m_arrived{0};
    std::unique_ptr<Driver> m_driver;
    std::thread m_thread;
};

}  // namespace vestrel
