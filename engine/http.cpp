// HTTPGetFile over libcurl's multi interface. The multi interface lets the transfer wait in
// short slices, so a stop is seen within milliseconds even on a stalled connection, and the
// client keeps its handles between calls so consecutive downloads share one connection.
#include "http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "atomic_file.h"
#include "beneath.h"
#include "errors.h"
#include "file_io.h"
#include "progress_coalescer.h"

namespace vestrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 4;
// Loopback and LAN transfers are several times faster with large reads than with libcurl's
// 16 KiB default; see bench/download.
constexpr long kReceiveBuffer = 512 * 1024;
// libcurl hands the body over in pieces of at most 16 KiB; gathering them into 256 KiB writes
// saves a hundred thousand system calls per GiB. Larger writes measured slower on ext4.
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
// The longest the transfer waits before it looks at the stop flag and the window again.
constexpr int kPollMs = 25;
// The window handles its events at least this often while a download runs on its thread.
constexpr auto kPumpInterval = std::chrono::milliseconds(25);

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Outcome { Success, Failure, Stop };

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Sets the limits of one transfer of url on handle: the schemes a redirect may lead to, the
// longest body, the slowest speed and the certificates trusted. False when libcurl refuses one.
bool ApplyTransferPolicy(CURL* handle, const TransferPolicy& policy, const std::string& url,
                         std::uint64_t sizeCap) {
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    // A redirect never leads to a local file, and never from an encrypted address to a plain
    // one: whoever sits on the plain path could otherwise answer in the server's name.
    set(CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCase(url, "https:") ? "https" : "http,https");
    // Also what makes libcurl refuse a Content-Length too large for any number, which it would
    // otherwise read as no length and accept whatever came before the connection closed.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                       sizeCap, std::numeric_limits<curl_off_t>::max())));
    set(CURLOPT_LOW_SPEED_LIMIT, policy.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.lowSpeedTime.count()));
    if (!policy.trustedCertificates.empty()) {
        set(CURLOPT_CAINFO, policy.trustedCertificates.c_str());
    } else if (const char* system = curl_version_info(CURLVERSION_NOW)->cainfo) {
        set(CURLOPT_CAINFO, system);  // back to the built-in choice after a policy with its own
    }
    return ok;
}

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
    bool OpenPart();
    void DiscardPart();
    void CountBytes(std::size_t count, Clock::time_point now);
    bool Stopped() const { return stopRequested.load(std::memory_order_relaxed); }

    // The window operations must never let an error out of the download.
    void SetProgressZero() noexcept;
    void PostProgress(std::uint64_t bytes) noexcept;
    void Pump() noexcept;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    LauncherView& view;
    UiDispatcher& ui;
    const std::atomic<bool>& stopRequested;
    const std::string userAgent;
    TransferPolicy policy;
    std::filesystem::path root;  // no body is written outside it (when set)
    bool busy = false;

    // Declared before the easy handle: the easy handle goes first, its connections stay in
    // the multi handle's cache until the client goes.
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;

    // The running call and attempt.
    std::filesystem::path target;
    std::uint64_t cap = 0;       // the longest body accepted
    std::uint64_t received = 0;  // body bytes of the attempt so far
    // The body being received: a new file beside the target, without a name until it is
    // complete (so a killed download leaves nothing), written through a buffered stream.
    std::optional<PendingFile> pending;
    std::unique_ptr<char[]> writeBuffer;  // part's stdio buffer (so declared before it)
    FilePtr part;
    bool writeFailed = false;
    BodyCheck* check = nullptr;  // what the running call's body must be, if anything
    ProgressCoalescer progress;
    Clock::time_point lastData;
};

bool HttpClient::Impl::EnsureHandles() {
    if (multi && easy) {
        return true;
    }
    InitCurl();
    multi.reset(curl_multi_init());
    easy.reset(curl_easy_init());
    if (!multi || !easy) {
        easy.reset();
        multi.reset();
        return false;
    }
    CURL* handle = easy.get();
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An error page is not the file asked for.
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    if (!ok) {
        easy.reset();
        multi.reset();
    }
    return ok;
}

bool HttpClient::Impl::Get(const std::string& fileURL, const std::filesystem::path& targetFile,
                           std::uint64_t sizeCap, bool reportFailure) {
    target = targetFile;
    cap = sizeCap != 0 ? sizeCap : policy.archiveCap;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (Stopped()) {
            SetProgressZero();
            return false;
        }
        const Outcome outcome = Attempt(fileURL);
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
    if (!EnsureHandles()) {
        return Outcome::Failure;
    }
    writeFailed = false;
    received = 0;
    if (check != nullptr) {
        check->Restart();
    }
    lastData = Clock::now();
    progress.Reset(lastData);

    if (!ApplyTransferPolicy(easy.get(), policy, fileURL, cap) ||
        curl_easy_setopt(easy.get(), CURLOPT_URL, fileURL.c_str()) != CURLE_OK ||
        curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
        return Outcome::Failure;
    }
    Outcome outcome = Transfer();
    curl_multi_remove_handle(multi.get(), easy.get());

    if (outcome == Outcome::Success && !part && !OpenPart()) {
        outcome = Outcome::Failure;  // a 0-byte body still needs its (empty) file
    }
    if (part) {
        const bool closed = std::fclose(part.release()) == 0;
        if (!closed && outcome == Outcome::Success) {
            outcome = Outcome::Failure;
        }
    }
    if (outcome == Outcome::Success && check != nullptr && !check->Whole()) {
        outcome = Outcome::Failure;  // not the body expected: it never takes the target's name
    }
    if (outcome == Outcome::Success) {
        try {
            pending->Commit();
        } catch (const IoError&) {
            outcome = Outcome::Failure;
        }
    }
    DiscardPart();
    return outcome;
}

Outcome HttpClient::Impl::Transfer() {
    const bool onUiThread = ui.OnUiThread();
    Clock::time_point lastPump = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return Outcome::Failure;
        }
        if (Stopped()) {
            return Outcome::Stop;
        }
        if (running == 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now - lastData > policy.stallLimit) {
            return Outcome::Failure;
        }
        if (onUiThread && now - lastPump >= kPumpInterval) {
            Pump();
            lastPump = Clock::now();
            if (Stopped()) {
                return Outcome::Stop;
            }
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            return Outcome::Failure;
        }
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    return result == CURLE_OK && !writeFailed ? Outcome::Success : Outcome::Failure;
}

bool HttpClient::Impl::OpenPart() {
    try {
        if (root.empty()) {
            pending.emplace(target);
        } else {
            pending.emplace(OpenFolderBeneath(root, target.parent_path()), target);
        }
    } catch (const IoError&) {
        return false;
    }
    // The stream writes through a copy of the descriptor, which the file keeps for its Commit.
    FileDescriptor copy = DuplicateDescriptor(pending->Fd());
    std::FILE* file = copy.Valid() ? ::fdopen(copy.Get(), "wb") : nullptr;
    if (file == nullptr) {
        pending.reset();
        return false;
    }
    copy.Release();  // the stream owns it now
    part.reset(file);
    if (!writeBuffer) {
        writeBuffer = std::make_unique<char[]>(kWriteBuffer);
    }
    std::setvbuf(file, writeBuffer.get(), _IOFBF, kWriteBuffer);
    return true;
}

void HttpClient::Impl::DiscardPart() {
    part.reset();
    pending.reset();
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

std::size_t HttpClient::Impl::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    Impl& impl = *static_cast<Impl*>(self);
    const std::size_t bytes = size * count;
    if (impl.Stopped()) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (bytes > impl.cap - impl.received) {
        return CURL_WRITEFUNC_ERROR;  // longer than any body the caller accepts
    }
    impl.received += bytes;
    try {
        const Clock::time_point now = Clock::now();
        impl.lastData = now;
        // The file is created only once the server has answered with a body to keep.
        if (!impl.part) {
            if (!impl.OpenPart()) {
                impl.writeFailed = true;
                return CURL_WRITEFUNC_ERROR;
            }
            curl_off_t length = -1;
            if (curl_easy_getinfo(impl.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0) {
                impl.progress.SetLength(static_cast<std::uint64_t>(length));
            }
        }
        if (impl.check != nullptr && !impl.check->Take(data, bytes)) {
            impl.writeFailed = true;  // longer than expected: no use receiving the rest
            return CURL_WRITEFUNC_ERROR;
        }
        if (std::fwrite(data, 1, bytes, impl.part.get()) != bytes) {
            impl.writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        impl.CountBytes(bytes, now);
        return bytes;
    } catch (...) {
        impl.writeFailed = true;  // no exception may cross libcurl
        return CURL_WRITEFUNC_ERROR;
    }
}

std::size_t HttpClient::Impl::OnHeader(char*, std::size_t size, std::size_t count, void* self) {
    static_cast<Impl*>(self)->lastData = Clock::now();
    return size * count;
}

HttpClient::HttpClient(LauncherView& view, UiDispatcher& ui, const std::atomic<bool>& stopRequested,
                       std::string userAgent)
    : m_impl(std::make_unique<Impl>(view, ui, stopRequested, std::move(userAgent))) {}

HttpClient::~HttpClient() = default;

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
    // The check's own size is the cap: a body is refused as soon as it runs past it.
    return Download(fileURL, targetFile, std::max<std::uint64_t>(check.MaxSize(), 1), &check,
                    reportFailure);
}

bool HttpClient::Download(const std::string& fileURL, const std::filesystem::path& targetFile,
                          std::uint64_t sizeCap, BodyCheck* check, bool reportFailure) {
    if (m_impl->busy) {
        return false;  // called again from an event handled while this client downloads
    }
    m_impl->busy = true;
    m_impl->check = check;
    bool result = false;
    try {
        result = m_impl->Get(fileURL, targetFile, sizeCap, reportFailure);
    } catch (...) {
        // Nothing in a download may raise to its caller (e.g. out of memory): it failed.
        if (m_impl->multi && m_impl->easy) {
            curl_multi_remove_handle(m_impl->multi.get(), m_impl->easy.get());
        }
        m_impl->DiscardPart();
        m_impl->SetProgressZero();
        result = false;
    }
    m_impl->check = nullptr;
    m_impl->busy = false;
    return result;
}

}  // namespace vestrel
