// One download's handle, body check and body sink: see transfer.h.
#include "transfer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "ascii.h"
#include "beneath.h"
#include "errors.h"
#include "file_io.h"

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

// A kept part ends in its validator, the validator's length (4 bytes, least significant
// first) and this mark; a file without the mark (cut while it was being kept) is no part.
constexpr std::string_view kPartMark = "VSTPART1";
constexpr std::size_t kPartTrailer = 4 + kPartMark.size();
constexpr std::size_t kLongestValidator = 1024;
// Pieces in which a kept part is read back.
constexpr std::size_t kCopyBlock = 1 << 20;

// Sets the limits of one transfer of url on handle: the schemes a redirect may lead to, the
// longest body, the slowest speed and the certificates trusted. False when libcurl refuses one.
// Every download goes through here, whichever way it is driven.
bool ApplyTransferPolicy(CURL* handle, const TransferPolicy& policy, const std::string& url,
                         std::uint64_t sizeCap) {
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    // A redirect never leads to a local file, and never from an encrypted address to a plain
    // one: whoever sits on the plain path could otherwise answer in the server's name.
    set(CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCaseAscii(url, "https:") ? "https" : "http,https");
    // Also what makes libcurl refuse a Content-Length too large for any number, which it would
    // otherwise read as no length and accept whatever came before the connection closed.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                       sizeCap, std::numeric_limits<curl_off_t>::max())));
    set(CURLOPT_LOW_SPEED_LIMIT, policy.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.lowSpeedTime.count()));
    set(CURLOPT_MAX_RECV_SPEED_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(policy.maxBytesPerSecond,
                                                        std::numeric_limits<curl_off_t>::max())));
    if (!policy.trustedCertificates.empty()) {
        set(CURLOPT_CAINFO, policy.trustedCertificates.c_str());
    } else if (const char* system = curl_version_info(CURLVERSION_NOW)->cainfo) {
        set(CURLOPT_CAINFO, system);  // back to the built-in choice after a policy with its own
    }
    return ok;
}

bool ReadWhole(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const long long count = ReadAt(fd, bytes, size, offset);
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

}  // namespace

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool PastDeadline(const TransferPolicy& policy, std::chrono::steady_clock::time_point start,
                  std::chrono::steady_clock::time_point now, std::uint64_t received) {
    const auto allowed = policy.deadlineFloor +
                         std::chrono::milliseconds(
                             policy.deadlineRate > 0
                                 ? received / static_cast<std::uint64_t>(policy.deadlineRate) * 1000
                                 : 0);
    return now - start > allowed;
}

TransferPolicy HeldTo(TransferPolicy policy, std::uint64_t share) {
    const std::uint64_t half = std::max<std::uint64_t>(1, share / 2);
    policy.lowSpeedBytes = static_cast<long>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(policy.lowSpeedBytes), half));
    policy.deadlineRate = static_cast<long>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(policy.deadlineRate), half));
    return policy;
}

std::string DeadlineText(const TransferPolicy& policy) {
    return "it took longer than " + std::to_string(policy.deadlineFloor.count() / 1000) +
           " s plus its bytes at " + std::to_string(policy.deadlineRate) + " bytes a second";
}

std::string StallText(const TransferPolicy& policy) {
    return "no data for " + std::to_string(policy.stallLimit.count()) + " ms";
}

bool IsHttpAddress(std::string_view url) {
    return StartsWithNoCaseAscii(url, "http://") || StartsWithNoCaseAscii(url, "https://");
}

std::filesystem::path PartNameOf(const std::filesystem::path& target) {
    std::filesystem::path part = target;
    part.replace_extension(".upart");
    return part;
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

bool Transfer::Begin(const std::string& url, const std::filesystem::path& target, BodyCheck* check,
                     std::uint64_t sizeCap, bool resume) {
    const bool continues = resume && target == m_target && check == m_check && m_stream &&
                           m_written > 0 && !m_validator.empty();
    m_target = target;
    m_check = check;
    // The check's own size is the cap: a body is refused as soon as it runs past it.
    m_cap = check != nullptr ? std::max<std::uint64_t>(check->MaxSize(), 1)
            : sizeCap != 0   ? sizeCap
                             : m_policy.archiveCap;
    m_writeFailed = false;
    m_paused = false;
    m_lastData = Clock::now();
    m_error.clear();
    m_refused = false;
    m_status = 0;
    m_answerValidator.clear();
    m_rangeStart = -1;
    m_bodyStarted = false;
    if (!continues) {
        DropBody();
        if (m_check != nullptr) {
            m_check->Restart();
        }
        if (resume && !TakeUpKeptPart()) {
            DropBody();
            if (m_check != nullptr) {
                m_check->Restart();
            }
        }
    }
    const bool resuming = m_stream && m_written > 0 && !m_validator.empty();
    m_resumeFrom = m_written;
    m_received.store(m_written, std::memory_order_relaxed);
    // libcurl holds the announced length to the cap; Write holds the bytes of the whole file
    // to it, those of a continued part included.
    if (!m_easy || !ApplyTransferPolicy(m_easy.get(), m_policy, url, m_cap) ||
        curl_easy_setopt(m_easy.get(), CURLOPT_URL, url.c_str()) != CURLE_OK) {
        m_error = "the transfer could not be set up";
        return false;
    }
    m_headers.reset();
    m_answer = AnswerFacts{};
    bool ok = SetPipeWait(url);
    auto addHeader = [&](const std::string& line) {
        curl_slist* list = curl_slist_append(m_headers.get(), line.c_str());
        ok = ok && list != nullptr;
        if (list != nullptr) {
            (void)m_headers.release();
            m_headers.reset(list);
        }
    };
    if (resuming) {
        const std::string range = std::to_string(m_resumeFrom) + "-";
        addHeader("If-Range: " + m_validator);
        ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_RANGE, range.c_str()) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_RANGE, nullptr) == CURLE_OK;
        if (!m_request.ifNoneMatch.empty()) {
            addHeader("If-None-Match: " + m_request.ifNoneMatch);
        }
        if (!m_request.ifModifiedSince.empty()) {
            addHeader("If-Modified-Since: " + m_request.ifModifiedSince);
        }
    }
    // "" asks for every coding this libcurl decodes; nullptr for the body as it stands.
    ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_ACCEPT_ENCODING,
                                m_request.compressed && !resuming ? "" : nullptr) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get()) == CURLE_OK;
    if (!ok) {
        m_error = "the transfer could not be set up";
    }
    return ok;
}

bool Transfer::SetPipeWait(const std::string& url) {
    // Over TLS a transfer waits for the connection being opened to say whether it carries
    // HTTP/2 streams rather than open another; plain HTTP stays HTTP/1.1, where that wait
    // would hold each transfer until the one before it has been answered.
    return curl_easy_setopt(m_easy.get(), CURLOPT_PIPEWAIT,
                            StartsWithNoCaseAscii(url, "https:") ? 1L : 0L) == CURLE_OK;
}

bool Transfer::BeginHeadersOnly(const std::string& url, long timeoutMs) {
    DropBody();
    m_target.clear();
    m_check = nullptr;
    m_lastData = Clock::now();
    m_error.clear();
    CURL* handle = m_easy.get();
    if (handle == nullptr || !ApplyTransferPolicy(handle, m_policy, url, m_policy.archiveCap) ||
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) != CURLE_OK || !SetPipeWait(url) ||
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        // Whatever the answer says (a server may refuse HEAD), the connection stays open.
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs) != CURLE_OK) {
        m_error = "the transfer could not be set up";
        return false;
    }
    return true;
}

bool Transfer::TakeUpKeptPart() {
    const std::filesystem::path part = PartNameOf(m_target);
    FileDescriptor file = OpenForReading(part);
    if (!file.Valid()) {
        return true;  // none kept
    }
    // Whatever comes of it, the part is read once: a part that cannot be used goes.
    struct RemoveAfter {
        const Transfer& transfer;
        const std::filesystem::path& part;
        ~RemoveAfter() {
            if (transfer.m_root.empty()) {
                RemoveFile(part);
            } else {
                RemoveFileBeneath(transfer.m_root, part);
            }
        }
    } removeAfter{*this, part};

    FileStatus status;
    if (StatusOf(file.Get(), status) != 0 || !status.regular || status.size < kPartTrailer) {
        return false;
    }
    std::array<char, kPartTrailer> trailer{};
    if (!ReadWhole(file.Get(), trailer.data(), trailer.size(), status.size - kPartTrailer) ||
        std::string_view(trailer.data() + 4, kPartMark.size()) != kPartMark) {
        return false;
    }
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        length = (length << 8) | static_cast<unsigned char>(trailer[static_cast<std::size_t>(i)]);
    }
    if (length == 0 || length > kLongestValidator || status.size - kPartTrailer < length) {
        return false;
    }
    const std::uint64_t bodySize = status.size - kPartTrailer - length;
    std::string validator(length, '\0');
    if (bodySize == 0 || !ReadWhole(file.Get(), validator.data(), length, bodySize) ||
        bodySize > m_cap) {
        return false;
    }
    // The part's bytes go into the new body through the check, as if they had just arrived:
    // the check then covers the whole file.
    if (!OpenBody()) {
        return false;
    }
    std::vector<char> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(bodySize, kCopyBlock)));
    for (std::uint64_t offset = 0; offset < bodySize;) {
        if (m_stopRequested.load(std::memory_order_relaxed)) {
            return false;
        }
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(bodySize - offset, block.size()));
        if (!ReadWhole(file.Get(), block.data(), size, offset) || !Write(block.data(), size)) {
            return false;
        }
        offset += size;
    }
    m_validator = std::move(validator);
    return true;
}

bool Transfer::Finish(CURLcode result, bool keepPart) {
    bool ok = result == CURLE_OK && !m_writeFailed;
    if (ok && m_status == 304) {
        DropBody();
        // Only a conditional request may be answered so; to any other it says nothing.
        if (m_request.ifNoneMatch.empty() && m_request.ifModifiedSince.empty()) {
            m_error = "HTTP status 304 to a request that named no copy";
            return false;
        }
        m_answer.notModified = true;
        return true;
    }
    if (!ok) {
        if (m_error.empty()) {
            m_error = DescribeFailure(result);
        }
        // A part worth resuming: bytes that the server vouched for with a validator, all of
        // them in the file, from a transfer that broke (an error answer asks for no more of it).
        if (keepPart && result != CURLE_HTTP_RETURNED_ERROR && m_stream && m_written > 0 &&
            !m_validator.empty() && !m_writeFailed && std::fflush(m_stream.get()) == 0) {
            return false;
        }
        DropBody();
        return false;
    }
    if (!m_stream && !OpenBody()) {
        m_error = "the file could not be created";  // a 0-byte body still needs its file
        DropBody();
        return false;
    }
    if (m_check != nullptr && !m_check->Whole()) {
        // Not the body expected: it never takes the target's name.
        m_error = "the file is not the one expected (its size or SHA-256 differs)";
        m_refused = true;
        DropBody();
        return false;
    }
    const bool closed = std::fclose(m_stream.release()) == 0;
    if (!closed) {
        m_error = "the file could not be written";
        DropBody();
        return false;
    }
    m_written = 0;
    m_validator.clear();
    return true;
}

bool Transfer::AnotherServerMayServe() const {
    if (m_writeFailed || m_refused) {
        return false;
    }
    return !(m_status >= 400 && m_status < 500);
}

void Transfer::Abandon() {
    DropBody();
}

void Transfer::Resume() {
    if (!m_paused) {
        return;
    }
    m_paused = false;  // before libcurl, which may hand the piece over and pause again
    m_lastData = Clock::now();
    if (m_easy) {
        curl_easy_pause(m_easy.get(), CURLPAUSE_CONT);
    }
}

void Transfer::DropBody() {
    m_stream.reset();
    m_body.reset();
    m_written = 0;
    m_validator.clear();
}

void Transfer::KeepPartForLater() noexcept {
    try {
        if (m_stream && m_body && m_written > 0 && !m_validator.empty() && !m_writeFailed &&
            m_validator.size() <= kLongestValidator) {
            std::string trailer = m_validator;
            const auto length = static_cast<std::uint32_t>(m_validator.size());
            for (int i = 0; i < 4; ++i) {
                trailer.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
            }
            trailer += kPartMark;
            const bool written =
                std::fwrite(trailer.data(), 1, trailer.size(), m_stream.get()) == trailer.size();
            if (std::fclose(m_stream.release()) == 0 && written) {
                m_body->Retarget(PartNameOf(m_target));
                m_body->Commit();
            }
        }
    } catch (...) {
        // A part that cannot be kept is fetched again.
    }
    DropBody();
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
            // The whole body again (ranges ignored, or the file changed): the part goes, and
            // the check starts over with the new body.
            DropBody();
            if (m_check != nullptr) {
                m_check->Restart();
            }
            m_received.store(0, std::memory_order_relaxed);
        }
    }
    m_resumeFrom = 0;
    m_validator = m_answerValidator;
    if (m_request.onBodyBegins) {
        m_request.onBodyBegins();
    }
    return true;
}

bool Transfer::Write(const char* data, std::size_t size) {
    if (size > m_cap - std::min(m_cap, m_written)) {
        m_error = "longer than any body accepted";
        m_refused = true;
        return false;
    }
    if (m_check != nullptr && !m_check->Take(data, size)) {
        m_error = "longer than the file expected";
        m_refused = true;
        return false;
    }
    if (std::fwrite(data, 1, size, m_stream.get()) != size) {
        m_writeFailed = true;
        return false;
    }
    m_written += size;
    m_received.fetch_add(size, std::memory_order_relaxed);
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
        m_answer = AnswerFacts{};
        m_rangeStart = -1;
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string name = AsciiLowered(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    if (name == "etag") {
        m_answer.etag = value;
        // A weak tag cannot vouch for a byte range; Last-Modified may still.
        if (!value.starts_with("W/")) {
            m_answerValidator = value;
        }
    } else if (name == "last-modified") {
        m_answer.lastModified = value;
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
    FileDescriptor copy = DuplicateDescriptor(m_body->Fd());
    std::FILE* file = copy.Valid() ? ::fdopen(copy.Get(), "wb") : nullptr;
    if (file == nullptr) {
        m_body.reset();
        return false;
    }
    copy.Release();  // the stream owns it now
    m_stream.reset(file);
    if (!m_writeBuffer) {
        m_writeBuffer = std::make_unique_for_overwrite<char[]>(kWriteBuffer);
    }
    std::setvbuf(file, m_writeBuffer.get(), _IOFBF, kWriteBuffer);
    m_written = 0;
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
    // libcurl hands the same bytes over again once the transfer is resumed.
    if (transfer.m_gate && !transfer.m_gate(bytes)) {
        transfer.m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        const Clock::time_point now = Clock::now();
        transfer.m_lastData = now;
        if (!transfer.m_bodyStarted && !transfer.AcceptBody()) {
            transfer.DropBody();
            return CURL_WRITEFUNC_ERROR;
        }
        // The file is created only once the server has answered with a body to keep.
        if (!transfer.m_stream && !transfer.OpenBody()) {
            transfer.m_writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!transfer.Write(data, bytes)) {
            if (!transfer.m_writeFailed) {
                transfer.DropBody();  // too long: what came before is no part to keep
            }
            return CURL_WRITEFUNC_ERROR;
        }
        if (transfer.m_onBytes) {
            transfer.m_onBytes(bytes, now);
        }
        if (transfer.m_request.onBodyPiece) {
            transfer.m_request.onBodyPiece(std::string_view(data, bytes));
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
