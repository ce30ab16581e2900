// HTTPGetFile as a one-job use of the run's download driver (DownloadPool): the attempts, the
// stall and deadline checks, redirects, caps, the request's conditions and the failure's kind
// are the pool's, written once for both. The caller's thread waits in slices of 25 ms, in which
// it passes the bytes received to the per-file bar and, on the UI thread, handles the window's
// events. The client keeps its pool between calls, so consecutive downloads share one
// connection.
#include "http.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "atomic_file.h"
#include "download_pool.h"
#include "errors.h"

namespace vestrel {

namespace {

// The longest the caller waits before it looks at the stop flag, the bar and the window again.
constexpr auto kSlice = std::chrono::milliseconds(25);

// The caller's check, lent to the pool for one download: the caller outlives it.
class LentCheck final : public BodyCheck {
public:
    explicit LentCheck(BodyCheck& check) : m_check(check) {}
    void Restart() override { m_check.Restart(); }
    bool Take(const void* data, std::size_t size) override { return m_check.Take(data, size); }
    bool Whole() override { return m_check.Whole(); }
    std::uint64_t MaxSize() const override { return m_check.MaxSize(); }

private:
    BodyCheck& m_check;
};

}  // namespace

struct HttpClient::Impl {
    Impl(LauncherView& view, UiDispatcher& ui, const std::atomic<bool>& stopRequested,
         std::string userAgent)
        : view(view), ui(ui), stopRequested(stopRequested), userAgent(std::move(userAgent)) {}

    bool Get(const std::string& fileURL, const std::filesystem::path& targetFile,
             std::uint64_t sizeCap, BodyCheck* check, const RequestOptions& request,
             bool reportFailure, AnswerFacts& answer);
    bool Stopped() const { return stopRequested.load(std::memory_order_relaxed); }

    // The window operations must never let an error out of the download.
    void SetProgressZero() noexcept;
    void PostProgress(std::uint64_t bytes) noexcept;
    void Pump() noexcept;

    LauncherView& view;
    UiDispatcher& ui;
    const std::atomic<bool>& stopRequested;
    const std::string userAgent;
    TransferPolicy policy;
    std::filesystem::path root;  // no body is written outside it (when set)
    bool busy = false;
    std::string lastError;            // why the last failed attempt failed
    bool wantsAnotherServer = false;  // and whether another server might have served it
    // Made at the first download after the policy or the root changed; its connection stays
    // open between downloads.
    std::unique_ptr<DownloadPool> pool;
    std::size_t nextKey = 0;
};

bool HttpClient::Impl::Get(const std::string& fileURL, const std::filesystem::path& targetFile,
                           std::uint64_t sizeCap, BodyCheck* check, const RequestOptions& request,
                           bool reportFailure, AnswerFacts& answer) {
    lastError.clear();
    wantsAnotherServer = false;
    if (Stopped()) {
        SetProgressZero();
        return false;
    }
    if (!pool) {
        // One download at a time: one connection, kept for the next. A single download is
        // never resumed across runs, so the list and the launcher leave no parts behind.
        pool = std::make_unique<DownloadPool>(stopRequested, userAgent,
                                              DownloadLimits{.hostConnections = 1}, policy, root);
    }
    const std::size_t key = nextKey++;
    pool->Submit(key, fileURL, targetFile,
                 check != nullptr ? std::make_unique<LentCheck>(*check) : nullptr,
                 DownloadOptions{.sizeCap = sizeCap, .resume = false, .request = request});
    const bool onUiThread = ui.OnUiThread();
    // The bar counts the bytes of the running attempt and is back at 0 after each that failed.
    int shownAttempt = 1;
    std::uint64_t shown = 0;
    auto show = [&](int attempt, std::uint64_t received) {
        for (; shownAttempt < attempt; ++shownAttempt) {
            SetProgressZero();
            shown = 0;
        }
        if (received > shown) {
            PostProgress(received - shown);
            shown = received;
        }
    };
    std::optional<DownloadPool::Result> result;
    while (!(result = pool->WaitFor(key, kSlice))) {
        show(pool->Attempts(key), pool->Received(key));
        if (onUiThread) {
            Pump();
        }
    }
    show(result->attempts, result->received);
    if (!result->ok) {
        lastError = result->error;
        wantsAnotherServer = result->wantsAnotherServer;
        if (reportFailure && !Stopped()) {
            try {
                view.ShowMessage("Error while downloading " + fileURL);
            } catch (...) {
                // The caller learns of the failure from the result.
            }
        }
        SetProgressZero();
        return false;
    }
    SetProgressZero();
    answer = result->answer;
    if (result->body) {
        try {
            result->body->Commit();
        } catch (const IoError& e) {
            lastError = e.what();
            return false;
        }
    }
    return true;
}

void HttpClient::Impl::SetProgressZero() noexcept {
    try {
        view.SetFileProgress(0);
    } catch (...) {
        // The bar is cosmetic; the download's result stands.
    }
}

void HttpClient::Impl::PostProgress(std::uint64_t bytes) noexcept {
    try {
        while (bytes > 0) {
            const int step = static_cast<int>(std::min<std::uint64_t>(bytes, INT_MAX));
            view.AddFileProgress(step);
            bytes -= static_cast<std::uint64_t>(step);
        }
    } catch (...) {
        // The bar is cosmetic; the download goes on.
    }
}

void HttpClient::Impl::Pump() noexcept {
    try {
        ui.PumpPending();
    } catch (...) {
        // The window's own guard reports its errors; the download goes on.
    }
}

HttpClient::HttpClient(LauncherView& view, UiDispatcher& ui, const std::atomic<bool>& stopRequested,
                       std::string userAgent)
    : m_impl(std::make_unique<Impl>(view, ui, stopRequested, std::move(userAgent))) {}

HttpClient::~HttpClient() = default;

const std::string& HttpClient::LastError() const {
    return m_impl->lastError;
}

bool HttpClient::LastFailureWantsAnotherServer() const {
    return m_impl->wantsAnotherServer;
}

void HttpClient::ConfineTo(const std::filesystem::path& root) {
    m_impl->root = root;
    m_impl->pool.reset();
}

void HttpClient::SetTransferPolicy(const TransferPolicy& policy) {
    m_impl->policy = policy;
    m_impl->pool.reset();
}

void HttpClient::SetStallLimit(std::chrono::milliseconds limit) {
    m_impl->policy.stallLimit = limit;
    m_impl->pool.reset();
}

bool HttpClient::HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                             std::uint64_t sizeCap) {
    return Download(fileURL, targetFile, sizeCap, nullptr, true);
}

bool HttpClient::HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                             BodyCheck& check, bool reportFailure) {
    // The check's own size is the cap (see Transfer::Begin).
    return Download(fileURL, targetFile, 0, &check, reportFailure);
}

bool HttpClient::HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                             std::uint64_t sizeCap, const RequestOptions& request,
                             AnswerFacts& answer, bool reportFailure) {
    return Download(fileURL, targetFile, sizeCap, nullptr, reportFailure, request, &answer);
}

bool HttpClient::Download(const std::string& fileURL, const std::filesystem::path& targetFile,
                          std::uint64_t sizeCap, BodyCheck* check, bool reportFailure,
                          const RequestOptions& request, AnswerFacts* answer) {
    if (m_impl->busy) {
        return false;  // called again from an event handled while this client downloads
    }
    m_impl->busy = true;
    AnswerFacts answered;
    bool result = false;
    try {
        result = m_impl->Get(fileURL, targetFile, sizeCap, check, request, reportFailure, answered);
    } catch (...) {
        // Nothing in a download may raise to its caller (e.g. out of memory): it failed.
        m_impl->pool.reset();
        m_impl->SetProgressZero();
        result = false;
    }
    if (answer != nullptr) {
        *answer = answered;
    }
    m_impl->busy = false;
    return result;
}

}  // namespace vestrel
