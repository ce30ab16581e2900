// Parallel downloads of an update run: see download_pool.h.
#include "download_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "rate_limit.h"
#include "transfer.h"

namespace vestrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;
// The longest the driver waits before it looks at the stop flag, new work and stalls again.
constexpr int kPollMs = 25;
// The longest a warm-up request may hold its connection: a connection, a TLS handshake and one
// round trip take well under a second on any link a player has.
constexpr long kWarmUpTimeoutMs = 10'000;
// Transfers handed to libcurl at once per HTTP/1.1 connection (see StartWaiting). With one,
// each next request waits for this thread to come round after an answer has ended, which
// costs a run over a distant link more than the order it keeps.
constexpr std::size_t kTransfersPerConnection = 4;
// The receive buffer of a transfer under a speed limit: about a sixteenth of a second of the
// limit, so that one piece never holds the others back for long.
constexpr long kMinLimitedBuffer = 16 * 1024;
constexpr long kMaxLimitedBuffer = 512 * 1024;

// The policy of the pool's own transfers: the speed limit is the pool's, shared by them all,
// not each one's.
// Under a low limit each may get less than the low-speed rule and the deadline ask: they then
// ask for part of its share, counting the transfers libcurl holds per connection.
TransferPolicy PerTransfer(TransferPolicy policy, long connections) {
    if (policy.maxBytesPerSecond != 0) {
        const auto transfers =
            kTransfersPerConnection * static_cast<std::uint64_t>(std::max(1L, connections));
        policy = HeldTo(policy, policy.maxBytesPerSecond / transfers);
    }
    policy.maxBytesPerSecond = 0;
    return policy;
}

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

}  // namespace

struct DownloadPool::Job {
    std::size_t key = 0;
    std::string submittedUrl;  // as submitted: url moves to a mirror on the driving thread
    std::string url;
    std::filesystem::path target;
    std::unique_ptr<BodyCheck> check;
    DownloadOptions options;
    std::size_t nextAddress = 0;  // in options.otherAddresses
    int attempts = 0;
    Clock::time_point started;  // when its first attempt began
    std::atomic<std::uint64_t> received{0};
    std::atomic<int> attemptsBegun{0};  // attempts, for those who wait on the download
    // Set under the pool's mutex once the download has ended.
    bool ended = false;
    Result result;
    // The driving thread's own.
    Transfer* transfer = nullptr;
};

// Everything that runs on the driving thread.
class DownloadPool::Driver {
public:
    Driver(DownloadPool& pool, std::string userAgent, DownloadLimits limits, TransferPolicy policy,
           std::filesystem::path root)
        : m_pool(pool),
          m_userAgent(std::move(userAgent)),
          m_limits(limits),
          m_policy(PerTransfer(policy, limits.hostConnections)),
          m_root(std::move(root)),
          m_maxBytesPerSecond(policy.maxBytesPerSecond),
          m_rateLimit(policy.maxBytesPerSecond) {
        InitCurl();
        m_multi.reset(curl_multi_init());
        if (m_multi) {
            curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, limits.hostConnections);
            // libcurl's own bound on idle connections follows the transfers it holds (four per
            // transfer): while the run waits for a single download, it would close the others'
            // connections, and each would cost a new connection and a new slow start.
            curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, limits.hostConnections);
            curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING,
                              limits.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
        }
    }

    ~Driver() {
        // The easy handles leave the multi handle before either goes.
        for (auto& [easy, job] : m_running) {
            curl_multi_remove_handle(m_multi.get(), easy);
        }
        EndWarmUps();
    }

    CURLM* Multi() const { return m_multi.get(); }

    void Run() {
        for (;;) {
            if (m_pool.m_stopRequested.load(std::memory_order_relaxed) || Quitting()) {
                EndAll("stopped");
                return;
            }
            StartIncoming();
            int running = 0;
            if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK) {
                EndAll("the transfers failed");
                return;
            }
            CollectFinished();
            CheckStalls();
            StartWaiting();
            curl_multi_poll(m_multi.get(), nullptr, 0, ResumePaused(), nullptr);
        }
    }

private:
    bool Quitting() {
        std::lock_guard lock(m_pool.m_mutex);
        return m_pool.m_quit;
    }

    void StartIncoming() {
        std::deque<std::shared_ptr<Job>> incoming;
        std::deque<std::string> warmUps;
        {
            std::lock_guard lock(m_pool.m_mutex);
            incoming.swap(m_pool.m_incoming);
            warmUps.swap(m_pool.m_warmUps);
        }
        for (auto& job : incoming) {
            m_waiting.push_back(std::move(job));
        }
        StartWaiting();
        // After the downloads: a connection they will open needs no warm-up.
        for (const std::string& url : warmUps) {
            StartWarmUps(url);
        }
    }

    // Downloads start in the order they were submitted. libcurl holds the transfers beyond
    // its connections until one comes free, but then hands that connection to any of them,
    // not the oldest: with every submitted download handed to it, the run, which takes its
    // downloads in list order, waited on early entries while later ones arrived, and the
    // connections went idle once the entries it looks ahead at were all done. So libcurl is
    // given a few transfers per connection, enough that a freed connection takes the next one
    // at once, and the rest wait here in order. Over HTTP/2 every download goes at once, as a
    // stream of the one connection.
    void StartWaiting() {
        const std::size_t limit = m_multiplexed ? std::numeric_limits<std::size_t>::max()
                                                : kTransfersPerConnection * Connections();
        while (!m_waiting.empty() && m_running.size() + m_warmUps.size() < limit) {
            std::shared_ptr<Job> job = std::move(m_waiting.front());
            m_waiting.pop_front();
            StartAttempt(job);
        }
    }

    std::size_t Connections() const {
        return static_cast<std::size_t>(std::max(1L, m_limits.hostConnections));
    }

    // Learns from an answer whether its connection carries streams side by side.
    void NoteProtocol(CURL* easy) {
        long version = 0;
        if (m_limits.multiplex &&
            curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
            version >= CURL_HTTP_VERSION_2_0) {
            m_multiplexed = true;
        }
    }

    // One HEAD request per connection the limits allow and the downloads do not take. Its
    // transfer is made like those of the downloads, so that libcurl finds the connection fit
    // for them.
    void StartWarmUps(const std::string& url) {
        const auto taken =
            static_cast<long>(std::min(m_running.size() + m_waiting.size(), Connections()));
        for (long i = taken; i < m_limits.hostConnections; ++i) {
            std::unique_ptr<Transfer> transfer = FreeTransfer();
            CURL* easy = transfer->Easy();
            if (easy == nullptr || !transfer->BeginHeadersOnly(url, kWarmUpTimeoutMs) ||
                curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
                return;
            }
            m_warmUps.emplace(easy, std::move(transfer));
        }
    }

    // Drops a warm-up that libcurl reported done; false for a handle of another kind.
    bool EndWarmUp(CURL* easy) {
        const auto found = m_warmUps.find(easy);
        if (found == m_warmUps.end()) {
            return false;
        }
        curl_multi_remove_handle(m_multi.get(), easy);
        m_warmUps.erase(found);
        return true;
    }

    void EndWarmUps() {
        for (auto& [easy, transfer] : m_warmUps) {
            curl_multi_remove_handle(m_multi.get(), easy);
        }
        m_warmUps.clear();
    }

    // The speed limit. The downloads of a run share one token bucket: each piece of body a
    // transfer receives is taken from it, and while it is in debt the transfer that asks is
    // paused, so it reads no more from its socket and TCP slows the server down. Caps per
    // transfer (libcurl's own) would have to be divided anew whenever a download starts or
    // ends, and a transfer's cap is averaged from its own start, so short files would each
    // begin with a burst; the bucket holds the sum whatever comes and goes, resumed parts and
    // HTTP/2 streams alike. Paused transfers are resumed in turn, from a different one each
    // time, as soon as the bucket allows; returns how long the driver may wait meanwhile.
    int ResumePaused() {
        if (!m_rateLimit.Limited()) {
            return kPollMs;
        }
        std::vector<Transfer*> paused;
        for (auto& [easy, transfer] : m_owned) {
            if (transfer->Paused()) {
                paused.push_back(transfer.get());
            }
        }
        if (paused.empty()) {
            return kPollMs;
        }
        const Clock::time_point now = Clock::now();
        if (m_rateLimit.Ready(now)) {
            const std::size_t first = m_resumeTurn++ % paused.size();
            for (std::size_t i = 0; i < paused.size(); ++i) {
                paused[(first + i) % paused.size()]->Resume();
            }
        }
        const auto wait = m_rateLimit.Wait(Clock::now());
        return static_cast<int>(std::clamp<long long>(wait.count(), 1, kPollMs));
    }

    std::unique_ptr<Transfer> FreeTransfer() {
        if (!m_free.empty()) {
            auto transfer = std::move(m_free.back());
            m_free.pop_back();
            return transfer;
        }
        auto transfer = std::make_unique<Transfer>(m_pool.m_stopRequested, m_userAgent);
        transfer->SetPolicy(m_policy);
        transfer->ConfineTo(m_root);
        if (m_rateLimit.Limited() && transfer->Easy() != nullptr) {
            transfer->SetGate(
                [this](std::size_t count) { return m_rateLimit.Take(count, Clock::now()); });
            const auto rate = static_cast<long long>(m_maxBytesPerSecond);
            curl_easy_setopt(transfer->Easy(), CURLOPT_BUFFERSIZE,
                             static_cast<long>(std::clamp<long long>(rate / 16, kMinLimitedBuffer,
                                                                     kMaxLimitedBuffer)));
        }
        if (transfer->Easy() != nullptr && !m_limits.multiplex) {
            curl_easy_setopt(transfer->Easy(), CURLOPT_HTTP_VERSION,
                             static_cast<long>(CURL_HTTP_VERSION_1_1));
        }
        return transfer;
    }

    // Starts the next attempt of job, or ends it as failed after the last one. With the
    // transfer of the failed attempt before, the new one asks for the rest of what arrived.
    // Without one, the first attempt takes up a part that a run before kept.
    void StartAttempt(const std::shared_ptr<Job>& job, std::unique_ptr<Transfer> previous = {}) {
        if (m_pool.m_stopRequested.load(std::memory_order_relaxed)) {
            // An attempt that a stop cut short gets no other, here or at another address.
            job->result.error = "stopped";
            job->result.wantsAnotherServer = false;
            job->attempts = kAttempts;
        } else if (job->attempts == 0) {
            job->started = Clock::now();
        } else if (PastDeadline(m_policy, job->started, Clock::now(), job->received.load())) {
            job->attempts = kAttempts;  // no attempt more: the time is up
        }
        while (job->attempts < kAttempts) {
            ++job->attempts;
            job->attemptsBegun.store(job->attempts, std::memory_order_relaxed);
            std::unique_ptr<Transfer> transfer = previous ? std::move(previous) : FreeTransfer();
            job->received.store(0, std::memory_order_relaxed);
            transfer->SetRequest(job->options.request);
            if (transfer->Easy() == nullptr ||
                !transfer->Begin(job->url, job->target, job->check.get(), job->options.sizeCap,
                                 job->options.resume)) {
                job->result.error = transfer->Easy() == nullptr ? "the transfer could not be set up"
                                                                : transfer->Error();
                job->result.wantsAnotherServer = false;
                previous = std::move(transfer);
                continue;
            }
            Job* raw = job.get();
            Transfer* counted = transfer.get();
            job->received.store(transfer->Received(), std::memory_order_relaxed);
            std::atomic<std::uint64_t>& arrived = m_pool.m_arrived;
            transfer->SetOnBytes([raw, counted, &arrived](std::size_t bytes, Clock::time_point) {
                raw->received.store(counted->Received(), std::memory_order_relaxed);
                arrived.fetch_add(bytes, std::memory_order_relaxed);
            });
            if (curl_multi_add_handle(m_multi.get(), transfer->Easy()) != CURLM_OK) {
                job->result.error = "the transfer could not be set up";
                continue;
            }
            job->transfer = transfer.get();
            m_running.emplace(transfer->Easy(), job);
            m_owned.emplace(transfer->Easy(), std::move(transfer));
            return;
        }
        if (job->result.wantsAnotherServer &&
            job->nextAddress < job->options.otherAddresses.size()) {
            // What arrived from one server is never continued from another.
            job->url = job->options.otherAddresses[job->nextAddress++];
            job->attempts = 0;
            if (previous) {
                Reuse(std::move(previous));
            }
            StartAttempt(job);
            return;
        }
        if (previous) {
            if (job->options.resume) {
                previous->KeepPartForLater();  // what arrived waits for the next run
            }
            Reuse(std::move(previous));
        }
        End(job, false);
    }

    // Takes the transfer of a job off the multi handle and hands it back.
    std::unique_ptr<Transfer> Release(CURL* easy) {
        curl_multi_remove_handle(m_multi.get(), easy);
        auto owned = m_owned.find(easy);
        std::unique_ptr<Transfer> transfer = std::move(owned->second);
        transfer->SetOnBytes({});
        m_owned.erase(owned);
        m_running.erase(easy);
        return transfer;
    }

    // Keeps a transfer whose job has ended for another job.
    void Reuse(std::unique_ptr<Transfer> transfer) {
        transfer->Abandon();
        m_free.push_back(std::move(transfer));
    }

    void CollectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            NoteProtocol(easy);
            if (EndWarmUp(easy)) {
                continue;
            }
            auto found = m_running.find(easy);
            if (found == m_running.end()) {
                continue;
            }
            std::shared_ptr<Job> job = found->second;
            Transfer& transfer = *job->transfer;
            const bool ok = transfer.Finish(code, job->options.resume);
            if (ok) {
                job->result.body = transfer.TakeBody();
                job->result.answer = transfer.Answer();
            } else {
                Failed(*job, transfer.Error(), transfer.AnotherServerMayServe());
            }
            job->transfer = nullptr;
            std::unique_ptr<Transfer> released = Release(easy);
            if (ok) {
                Reuse(std::move(released));
                End(job, true);
            } else {
                StartAttempt(job, std::move(released));
            }
        }
    }

    void CheckStalls() {
        const Clock::time_point now = Clock::now();
        std::vector<CURL*> stalled;
        std::vector<CURL*> late;
        for (const auto& [easy, job] : m_running) {
            if (PastDeadline(m_policy, job->started, now, job->transfer->Received())) {
                late.push_back(easy);
            } else if (!job->transfer->Paused() &&
                       now - job->transfer->LastData() > m_policy.stallLimit) {
                // (A transfer the speed limit holds waits for this thread, not the server.)
                stalled.push_back(easy);
            }
        }
        for (CURL* easy : late) {
            std::shared_ptr<Job> job = m_running.at(easy);
            job->transfer->SetError(DeadlineText(m_policy));
            job->transfer->Finish(CURLE_OPERATION_TIMEDOUT, job->options.resume);
            Failed(*job, job->transfer->Error(), true);
            job->transfer = nullptr;
            job->attempts = kAttempts;
            StartAttempt(job, Release(easy));
        }
        for (CURL* easy : stalled) {
            std::shared_ptr<Job> job = m_running.at(easy);
            job->transfer->SetError(StallText(m_policy));
            job->transfer->Finish(CURLE_OPERATION_TIMEDOUT, job->options.resume);
            Failed(*job, job->transfer->Error(), true);
            job->transfer = nullptr;
            StartAttempt(job, Release(easy));
        }
    }

    // Notes why an attempt of job failed. One that failed for want of a server, when another
    // address can be tried, gets no further attempt here.
    static void Failed(Job& job, std::string error, bool wantsAnotherServer) {
        job.result.error = std::move(error);
        job.result.wantsAnotherServer = wantsAnotherServer;
        if (wantsAnotherServer && (job.options.request.otherAddressesLeft ||
                                   job.nextAddress < job.options.otherAddresses.size())) {
            job.attempts = kAttempts;
        }
    }

    void End(const std::shared_ptr<Job>& job, bool ok) {
        {
            std::lock_guard lock(m_pool.m_mutex);
            job->result.ok = ok;
            job->result.received = job->received.load(std::memory_order_relaxed);
            job->result.attempts = job->attemptsBegun.load(std::memory_order_relaxed);
            job->ended = true;
        }
        m_pool.m_ended.notify_all();
    }

    // A stop or the pool's end: every download still going, or submitted later, ends without
    // a body.
    void EndAll(const char* why) {
        EndWarmUps();
        while (!m_running.empty()) {
            auto [easy, job] = *m_running.begin();
            job->transfer = nullptr;
            job->result.error = why;
            std::unique_ptr<Transfer> transfer = Release(easy);
            if (job->options.resume) {
                transfer->KeepPartForLater();  // what arrived waits for the next run
            }
            Reuse(std::move(transfer));
            End(job, false);
        }
        std::deque<std::shared_ptr<Job>> incoming;
        {
            std::lock_guard lock(m_pool.m_mutex);
            m_pool.m_quit = true;
            incoming.swap(m_pool.m_incoming);
            incoming.insert(incoming.end(), m_waiting.begin(), m_waiting.end());
            m_waiting.clear();
            for (auto& job : incoming) {
                job->result.error = why;
                job->ended = true;
            }
        }
        m_pool.m_ended.notify_all();
    }

    DownloadPool& m_pool;
    const std::string m_userAgent;
    const DownloadLimits m_limits;
    const TransferPolicy m_policy;
    const std::filesystem::path m_root;
    const std::uint64_t m_maxBytesPerSecond;  // 0: no limit
    RateLimit m_rateLimit;
    std::size_t m_resumeTurn = 0;
    // Declared before the transfers: the easy handles go first.
    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    std::map<CURL*, std::unique_ptr<Transfer>> m_owned;
    std::map<CURL*, std::shared_ptr<Job>> m_running;
    std::vector<std::unique_ptr<Transfer>> m_free;
    // Submitted, in order, waiting for a connection.
    std::deque<std::shared_ptr<Job>> m_waiting;
    bool m_multiplexed = false;  // an answer came over HTTP/2
    // Requests that open connections ahead; not reused for downloads.
    std::map<CURL*, std::unique_ptr<Transfer>> m_warmUps;
};

DownloadPool::DownloadPool(const std::atomic<bool>& stopRequested, std::string userAgent,
                           DownloadLimits limits, TransferPolicy policy, std::filesystem::path root)
    : m_stopRequested(stopRequested),
      m_driver(std::make_unique<Driver>(*this, std::move(userAgent), limits, std::move(policy),
                                        std::move(root))) {
    m_thread = std::thread([this] { m_driver->Run(); });
}

DownloadPool::~DownloadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    Wake();
    m_thread.join();
}

std::shared_ptr<DownloadPool::Job> DownloadPool::MakeJob(const std::string& url,
                                                         const std::filesystem::path& target,
                                                         std::unique_ptr<BodyCheck> check,
                                                         DownloadOptions options) {
    auto job = std::make_shared<Job>();
    job->submittedUrl = url;
    job->url = url;
    job->target = target;
    job->check = std::move(check);
    job->options = std::move(options);
    return job;
}

void DownloadPool::Submit(std::size_t key, const std::string& url,
                          const std::filesystem::path& target, std::unique_ptr<BodyCheck> check,
                          DownloadOptions options) {
    auto job = MakeJob(url, target, std::move(check), std::move(options));
    job->key = key;
    {
        std::lock_guard lock(m_mutex);
        m_jobs[key] = job;
        Queue(job);
    }
    Wake();
}

void DownloadPool::SubmitAhead(const std::string& url, const std::filesystem::path& target,
                               DownloadOptions options) {
    auto job = MakeJob(url, target, nullptr, std::move(options));
    {
        std::lock_guard lock(m_mutex);
        const auto [slot, added] = m_aheadJobs.try_emplace(target, job);
        if (!added) {
            if (slot->second->submittedUrl == url) {
                return;  // the same again, from the list's next attempt
            }
            slot->second = job;  // the list moved to another address: that one is asked
        }
        Queue(job);
    }
    Wake();
}

bool DownloadPool::Adopt(std::size_t key, const std::string& url,
                         const std::filesystem::path& target) {
    std::lock_guard lock(m_mutex);
    const auto found = m_aheadJobs.find(target);
    if (found == m_aheadJobs.end() || found->second->submittedUrl != url) {
        return false;
    }
    found->second->key = key;
    m_jobs[key] = std::move(found->second);
    m_aheadJobs.erase(found);
    return true;
}

void DownloadPool::Queue(const std::shared_ptr<Job>& job) {
    if (m_quit) {  // the driver has ended: nothing more is downloaded
        job->result.error = "stopped";
        job->ended = true;
        return;
    }
    m_incoming.push_back(job);
}

void DownloadPool::Wake() {
    if (m_driver->Multi() != nullptr) {
        curl_multi_wakeup(m_driver->Multi());
    }
}

void DownloadPool::Preconnect(const std::string& url) {
    if (!IsHttpAddress(url)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_quit ||
            std::find(m_preconnected.begin(), m_preconnected.end(), url) != m_preconnected.end()) {
            return;
        }
        m_preconnected.push_back(url);
        m_warmUps.push_back(url);
    }
    Wake();
}

std::optional<DownloadPool::Result> DownloadPool::WaitFor(std::size_t key,
                                                          std::chrono::milliseconds slice) {
    std::unique_lock lock(m_mutex);
    const auto found = m_jobs.find(key);
    if (found == m_jobs.end()) {
        Result none;
        none.error = "not submitted";
        return none;
    }
    std::shared_ptr<Job> job = found->second;
    if (!m_ended.wait_for(lock, slice, [&] { return job->ended; })) {
        return std::nullopt;
    }
    m_jobs.erase(key);
    return std::move(job->result);
}

int DownloadPool::Attempts(std::size_t key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(key);
    return found == m_jobs.end() ? 0 : found->second->attemptsBegun.load(std::memory_order_relaxed);
}

std::uint64_t DownloadPool::Received(std::size_t key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(key);
    return found == m_jobs.end() ? 0 : found->second->received.load(std::memory_order_relaxed);
}

}  // namespace vestrel
