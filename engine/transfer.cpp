// One download attempt's handle and body sink: see transfer.h.
#include "transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string_view>

#include "beneath.h"
#include "errors.h"

namespace vestrel {

namespace {

// Loopback and LAN transfers are several times faster with large reads than with libcurl's
// 16 KiB default; see bench/download.
constexpr long kReceiveBuffer = 512 * 1024;
// libcurl hands the body over in pieces of at most 16 KiB; gathering them into 256 KiB writes
// saves a hundred thousand system calls per GiB. Larger writes measured slower on ext4.
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;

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

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Transfer::FileCloser::operator()(std::FILE* file) const {
    std::fclose(file);
}

Transfer::Transfer(const std::atomic<bool>& stopRequested, const std::string& userAgent)
    : m_stopRequested(stopRequested) {
    InitCurl();
    m_easy.reset(curl_easy_init());
    if (!m_easy) {
        return;
    }
    CURL* handle = m_easy.get();
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, userAgent.c_str());  // copied by libcurl
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An error page is not the file asked for.
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Where the server offers HTTP/2 over TLS, parallel transfers share its one connection.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    if (!ok) {
        m_easy.reset();
    }
}

Transfer::~Transfer() = default;

bool Transfer::Begin(const std::string& url, const std::filesystem::path& target,
                     std::uint64_t sizeCap, bool resume) {
    const bool resuming =
        resume && target == m_target && m_stream && m_written > 0 && !m_validator.empty();
    m_target = target;
    m_writeFailed = false;
    m_lastData = Clock::now();
    m_error.clear();
    m_status = 0;
    m_answerValidator.clear();
    m_rangeStart = -1;
    m_bodyStarted = false;
    if (!resuming) {
        m_stream.reset();
        m_body.reset();
        m_written = 0;
        m_validator.clear();
    }
    m_resumeFrom = m_written;
    m_received.store(m_written, std::memory_order_relaxed);
    m_cap = sizeCap != 0 ? sizeCap : m_policy.archiveCap;
    if (!m_easy || !ApplyTransferPolicy(m_easy.get(), m_policy, url, m_cap) ||
        curl_easy_setopt(m_easy.get(), CURLOPT_URL, url.c_str()) != CURLE_OK) {
        m_error = "the transfer could not be set up";
        return false;
    }
    m_headers.reset();
    // Over TLS a transfer waits for the connection being opened to say whether it carries
    // HTTP/2 streams rather than open another; plain HTTP stays HTTP/1.1, where that wait
    // would hold each transfer until the one before it has been answered.
    bool ok = curl_easy_setopt(m_easy.get(), CURLOPT_PIPEWAIT,
                               url.starts_with("https:") ? 1L : 0L) == CURLE_OK;
    if (resuming) {
        const std::string range = std::to_string(m_resumeFrom) + "-";
        m_headers.reset(curl_slist_append(nullptr, ("If-Range: " + m_validator).c_str()));
        ok = ok && m_headers &&
             curl_easy_setopt(m_easy.get(), CURLOPT_RANGE, range.c_str()) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_RANGE, nullptr) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get()) == CURLE_OK;
    if (!ok) {
        m_error = "the transfer could not be set up";
    }
    return ok;
}

bool Transfer::Finish(CURLcode result, bool commit, bool keepPart) {
    bool ok = result == CURLE_OK && !m_writeFailed;
    if (!ok) {
        if (m_error.empty()) {
            m_error = DescribeFailure(result);
        }
        // A part worth resuming: bytes that the server vouched for with a validator, all of
        // them in the file.
        if (keepPart && m_stream && m_written > 0 && !m_validator.empty() && !m_writeFailed &&
            std::fflush(m_stream.get()) == 0) {
            return false;
        }
    }
    if (ok && !m_stream && !OpenBody()) {
        ok = false;  // a 0-byte body still needs its (empty) file
        m_error = "the file could not be created";
    }
    if (m_stream) {
        const bool closed = std::fclose(m_stream.release()) == 0;
        if (!closed && ok) {
            ok = false;
            m_error = "the file could not be written";
        }
    }
    if (ok && commit) {
        try {
            m_body->Commit();
        } catch (const IoError& e) {
            ok = false;
            m_error = e.what();
        }
        m_body.reset();
    }
    if (!ok) {
        m_body.reset();
    }
    return ok;
}

void Transfer::Abandon() {
    m_stream.reset();
    m_body.reset();
    m_written = 0;
    m_validator.clear();
}

bool Transfer::AcceptBody() {
    m_bodyStarted = true;
    if (m_resumeFrom > 0) {
        if (m_status == 206) {
            if (m_rangeStart != static_cast<std::int64_t>(m_resumeFrom)) {
                m_error = "the server sent another part of the file than the one asked for";
                return false;
            }
        } else {
            // The whole body again (ranges ignored, or the file changed): the part goes.
            if (std::fflush(m_stream.get()) != 0 || ::ftruncate(m_body->Fd(), 0) != 0 ||
                std::fseek(m_stream.get(), 0, SEEK_SET) != 0) {
                return false;
            }
            m_written = 0;
            m_received.store(0, std::memory_order_relaxed);
        }
    }
    m_resumeFrom = 0;
    m_validator = m_answerValidator;
    return true;
}

void Transfer::HeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {  // a new answer (after a redirect, or a 100)
        const auto blank = line.find(' ');
        m_status = blank == std::string_view::npos
                       ? 0
                       : std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        m_answerValidator.clear();
        m_rangeStart = -1;
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    std::string name(line.substr(0, colon));
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    if (name == "etag") {
        // A weak tag cannot vouch for a byte range; Last-Modified may still.
        if (!value.starts_with("W/")) {
            m_answerValidator = value;
        }
    } else if (name == "last-modified") {
        if (m_answerValidator.empty()) {
            m_answerValidator = value;
        }
    } else if (name == "content-range" && value.starts_with("bytes ")) {
        const std::string start(value.substr(6, value.find('-') - 6));
        char* end = nullptr;
        const long long parsed = std::strtoll(start.c_str(), &end, 10);
        m_rangeStart = end != start.c_str() && *end == '\0' ? parsed : -1;
    }
}

bool Transfer::OpenBody() {
    try {
        m_body = m_root.empty() ? std::make_unique<PendingFile>(m_target)
                                : std::make_unique<PendingFile>(
                                      OpenFolderBeneath(m_root, m_target.parent_path()), m_target);
    } catch (const IoError&) {
        return false;
    }
    // The stream writes through a copy of the descriptor, which the file keeps for its Commit.
    const int copy = ::fcntl(m_body->Fd(), F_DUPFD_CLOEXEC, 0);
    std::FILE* file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (file == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        m_body.reset();
        return false;
    }
    m_stream.reset(file);
    if (!m_writeBuffer) {
        m_writeBuffer = std::make_unique<char[]>(kWriteBuffer);
    }
    std::setvbuf(file, m_writeBuffer.get(), _IOFBF, kWriteBuffer);
    return true;
}

std::string Transfer::DescribeFailure(CURLcode result) const {
    if (m_writeFailed) {
        return "the file could not be written";
    }
    long status = 0;
    if (result == CURLE_HTTP_RETURNED_ERROR &&
        curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
        return "HTTP status " + std::to_string(status);
    }
    return curl_easy_strerror(result);
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    Transfer& transfer = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    if (transfer.m_stopRequested.load(std::memory_order_relaxed)) {
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        const Clock::time_point now = Clock::now();
        transfer.m_lastData = now;
        // The file is created only once the server has answered with a body to keep.
        if (!transfer.m_stream && !transfer.OpenBody()) {
            transfer.m_writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!transfer.m_bodyStarted && !transfer.AcceptBody()) {
            transfer.Abandon();
            return CURL_WRITEFUNC_ERROR;
        }
        if (bytes > transfer.m_cap - std::min(transfer.m_cap, transfer.m_written)) {
            transfer.m_error = "longer than any body accepted";
            transfer.Abandon();  // the attempt fails, and what came before is no part to keep
            return CURL_WRITEFUNC_ERROR;
        }
        if (std::fwrite(data, 1, bytes, transfer.m_stream.get()) != bytes) {
            transfer.m_writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.m_written += bytes;
        transfer.m_received.fetch_add(bytes, std::memory_order_relaxed);
        if (transfer.m_onBytes) {
            transfer.m_onBytes(bytes, now);
        }
        return bytes;
    } catch (...) {
        transfer.m_writeFailed = true;  // no exception may cross libcurl
        return CURL_WRITEFUNC_ERROR;
    }
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    Transfer& transfer = *static_cast<Transfer*>(self);
    transfer.m_lastData = Clock::now();
    try {
        transfer.HeaderLine(std::string_view(data, size * count));
    } catch (...) {
        return 0;  // no exception may cross libcurl; the attempt fails
    }
    return size * count;
}

}  // namespace vestrel
