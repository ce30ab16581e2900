// HTTPGetFile over libcurl's multi interface. The multi interface lets the transfer wait in
// short slices, so a stop is seen within milliseconds even on a stalled connection, and the
// client keeps its handles between calls so consecutive downloads share one connection.
#include "http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "progress_coalescer.h"
#include "transfer.h"

namespace vestrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;
// The longest the transfer waits before it looks at the stop flag and the window again.
constexpr int kPollMs = 25;
// The window handles its events at least this often while a download runs on its thread.
constexpr auto kPumpInterval = std::chrono::milliseconds(25);

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// Failure: the attempt failed, another may follow; GiveUp: the download is past its deadline.
enum class Outcome { Success, Failure, GiveUp, Stop };

}  // namespace

struct HttpClient::Impl {
    Impl(LauncherView& view, UiDispatcher& ui, const std::atomic<bool>& stopRequested,
         std::string userAgent)
        : view(view), ui(ui), stopRequested(stopRequested), userAgent(std::move(userAgent)) {}

    bool Get(const std::string& fileURL, const std::filesystem::path& targetFile,
             std::uint64_t sizeCap, bool reportFailure);
    bool EnsureHandles();
    Outcome Attempt(const std::string& fileURL);
    Outcome Transfer();
    void CountBytes(std::size_t count, Clock::time_point now);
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

    // Declared before the transfer: its easy handle goes first, its connections stay in the
    // multi handle's cache until the client goes.
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<vestrel::Transfer> transfer;

    // The running call.
    std::filesystem::path target;
    std::uint64_t cap = 0;       // the longest body accepted (0: the policy's)
    Clock::time_point started;   // when its first attempt began
    BodyCheck* check = nullptr;  // what the running call's body must be, if anything
    RequestOptions request;      // how the running call asks
    AnswerFacts answer;          // what its last successful attempt was told
    ProgressCoalescer progress;
};

bool HttpClient::Impl::EnsureHandles() {
    if (multi && transfer && transfer->Easy()) {
        return true;
    }
    InitCurl();
    multi.reset(curl_multi_init());
    transfer = std::make_unique<vestrel::Transfer>(stopRequested, userAgent);
    if (!multi || !transfer->Easy()) {
        transfer.reset();
        multi.reset();
        return false;
    }
    transfer->SetOnBytes([this](std::size_t count, Clock::time_point now) {
        if (transfer->Received() == count) {  // the first piece: the length is known now
            curl_off_t length = -1;
            if (curl_easy_getinfo(transfer->Easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0) {
                progress.SetLength(static_cast<std::uint64_t>(length));
            }
        }
        CountBytes(count, now);
    });
    return true;
}

bool HttpClient::Impl::Get(const std::string& fileURL, const std::filesystem::path& targetFile,
                           std::uint64_t sizeCap, bool reportFailure) {
    target = targetFile;
    cap = sizeCap;
    lastError.clear();
    wantsAnotherServer = false;
    started = Clock::now();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (Stopped()) {
            SetProgressZero();
            return false;
        }
        Outcome outcome = Attempt(fileURL);
        if (outcome == Outcome::GiveUp ||
            (outcome == Outcome::Failure && wantsAnotherServer && request.otherAddressesLeft)) {
            outcome = Outcome::Failure;
            attempt = kAttempts;
        }
        if (outcome == Outcome::Failure && attempt == kAttempts && reportFailure) {
            try {
                view.ShowMessage("Error while downloading " + fileURL);
            } catch (...) {
                // The caller learns of the failure from the result.
            }
        }
        SetProgressZero();
        if (outcome == Outcome::Success) {
            return true;
        }
        if (outcome == Outcome::Stop) {
            return false;
        }
    }
    return false;
}

Outcome HttpClient::Impl::Attempt(const std::string& fileURL) {
    wantsAnotherServer = false;
    if (!EnsureHandles()) {
        lastError = "the transfer could not be set up";
        return Outcome::Failure;
    }
    progress.Reset(Clock::now());
    transfer->SetPolicy(policy);
    transfer->ConfineTo(root);
    transfer->SetRequest(request);
    if (!transfer->Begin(fileURL, target, check, cap) ||
        curl_multi_add_handle(multi.get(), transfer->Easy()) != CURLM_OK) {
        lastError = "the transfer could not be set up";
        return Outcome::Failure;
    }
    const Outcome outcome = Transfer();
    curl_multi_remove_handle(multi.get(), transfer->Easy());
    return outcome;
}

Outcome HttpClient::Impl::Transfer() {
    const bool onUiThread = ui.OnUiThread();
    Clock::time_point lastPump = Clock::now();
    auto abandon = [this](Outcome outcome, std::string why) {
        transfer->Abandon();
        lastError = std::move(why);
        wantsAnotherServer = true;
        return outcome;
    };
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return abandon(Outcome::Failure, "the transfer failed");
        }
        if (Stopped()) {
            return abandon(Outcome::Stop, "stopped");
        }
        if (running == 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now - transfer->LastData() > policy.stallLimit) {
            return abandon(Outcome::Failure,
                           "no data for " + std::to_string(policy.stallLimit.count()) + " ms");
        }
        if (PastDeadline(policy, started, now, transfer->Received())) {
            return abandon(Outcome::GiveUp, DeadlineText(policy));
        }
        if (onUiThread && now - lastPump >= kPumpInterval) {
            Pump();
            lastPump = Clock::now();
            if (Stopped()) {
                return abandon(Outcome::Stop, "stopped");
            }
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            return abandon(Outcome::Failure, "the transfer failed");
        }
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    if (transfer->Finish(result, /*commit=*/true)) {
        answer = transfer->Answer();
        return Outcome::Success;
    }
    lastError = transfer->Error();
    wantsAnotherServer = transfer->AnotherServerMayServe();
    return Outcome::Failure;
}

void HttpClient::Impl::CountBytes(std::size_t count, Clock::time_point now) {
    if (const std::uint64_t due = progress.Add(count, now)) {
        PostProgress(due);
    }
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
}

void HttpClient::SetTransferPolicy(const TransferPolicy& policy) {
    m_impl->policy = policy;
}

void HttpClient::SetStallLimit(std::chrono::milliseconds limit) {
    m_impl->policy.stallLimit = limit;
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
    m_impl->check = check;
    m_impl->request = request;
    m_impl->answer = AnswerFacts{};
    bool result = false;
    try {
        result = m_impl->Get(fileURL, targetFile, sizeCap, reportFailure);
    } catch (...) {
        // Nothing in a download may raise to its caller (e.g. out of memory): it failed.
        if (m_impl->multi && m_impl->transfer) {
            curl_multi_remove_handle(m_impl->multi.get(), m_impl->transfer->Easy());
            m_impl->transfer->Abandon();
        }
        m_impl->SetProgressZero();
        result = false;
    }
    if (answer != nullptr) {
        *answer = m_impl->answer;
    }
    m_impl->check = nullptr;
    m_impl->request = RequestOptions{};
    m_impl->busy = false;
    return result;
}

}  // namespace vestrel
