// One download's easy handle and the sink that receives its body: the options and limits every
// download of the launcher uses, the check the body must pass as it arrives, and a new file
// beside the target that has no name until the body is complete and checked. The one download
// driver (DownloadPool) drives every transfer through this: the run's parallel downloads, and
// the single downloads of HttpClient as one-job uses of it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "body_check.h"
#include "http.h"

namespace vestrel {

// The name a download that could not be completed is kept under, beside its target, for a
// later run to continue: never the name of a complete download.
std::filesystem::path PartNameOf(const std::filesystem::path& target);

// Whether a download that began at start and has received bytes so far is past the policy's
// deadline at now.
bool PastDeadline(const TransferPolicy& policy, std::chrono::steady_clock::time_point start,
                  std::chrono::steady_clock::time_point now, std::uint64_t received);
// Why such a download failed, for the log.
std::string DeadlineText(const TransferPolicy& policy);
// Why an attempt that received nothing for the policy's stall limit failed, for the log.
std::string StallText(const TransferPolicy& policy);
// The policy of a download that a speed limit may hold to share bytes a second: the low-speed
// rule and the deadline ask for at most half of that, so the limit alone never fails it.
TransferPolicy HeldTo(TransferPolicy policy, std::uint64_t share);

// Whether url is an http or https address (any letter case).
bool IsHttpAddress(std::string_view url);

class Transfer {
public:
    using Clock = std::chrono::steady_clock;
    // Bytes of body just received, for a progress display; called on the driving thread.
    using OnBytes = std::function<void(std::size_t count, Clock::time_point now)>;

    // stopRequested: read before every piece of body (a stop ends the transfer there).
    Transfer(const std::atomic<bool>& stopRequested, const std::string& userAgent);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The easy handle, with the options set; nullptr when libcurl could not make one.
    CURL* Easy() const { return m_easy.get(); }
    void SetOnBytes(OnBytes onBytes) { m_onBytes = std::move(onBytes); }
    // Asked before each piece of body is taken: false pauses the transfer (CURL_WRITEFUNC_PAUSE)
    // until Resume(); the piece comes again then. Called on the driving thread.
    using Gate = std::function<bool(std::size_t count)>;
    void SetGate(Gate gate) { m_gate = std::move(gate); }
    bool Paused() const { return m_paused; }
    // Resumes a paused transfer (libcurl may take the held piece at once). The pause does not
    // count as a stall: the server was not waited for.
    void Resume();
    // The limits of the following attempts.
    void SetPolicy(const TransferPolicy& policy) { m_policy = policy; }
    // Every following body is written below root (the game folder), its folder reached from a
    // handle of root without leaving it; empty: anywhere.
    void ConfineTo(const std::filesystem::path& root) { m_root = root; }

    // Prepares an attempt at url whose body goes beside target. check (may be null) is fed
    // every byte of the body in order and caps it at its MaxSize(); without one, a body longer
    // than sizeCap (0: the policy's archive cap) fails the attempt. False (with Error()) when
    // the handle cannot take the address.
    // With resume, and a part of the body kept from the last attempt at the same target, the
    // attempt asks for the rest only ("Range"), on condition that the server's validator of
    // the part still holds ("If-Range"); the check goes on from where it stood. Without such a
    // part, a part that an earlier run kept (see KeepPart) is taken up: its bytes are read
    // back through the check and copied into the new body, and the file is removed.
    // A server that answers with the whole body instead (ranges ignored, the file changed)
    // starts the body and the check over.
    bool Begin(const std::string& url, const std::filesystem::path& target, BodyCheck* check,
               std::uint64_t sizeCap = 0, bool resume = false);
    // The request of the following attempts (see RequestOptions); by default a plain one.
    void SetRequest(RequestOptions request) { m_request = std::move(request); }
    // What the last answer said of its resource. After a Finish that returned true with
    // notModified, there is no body: nothing was written or committed.
    const AnswerFacts& Answer() const { return m_answer; }

    // Prepares a request for url's headers alone (HEAD), which ends after timeoutMs at the
    // latest: it opens a connection for the downloads that follow. The transfer is not used
    // for a download afterwards.
    bool BeginHeadersOnly(const std::string& url, long timeoutMs);

    // Ends the attempt that libcurl reported done with result (CURLE_OK: whole). True when the
    // body is complete, passed its check and is closed: it is then kept without a name for
    // TakeBody. False otherwise, with Error() saying why; the body is dropped, or, with keepPart
    // and a broken transfer, what arrived of it is kept for a resuming Begin when the server
    // named a validator for it.
    bool Finish(CURLcode result, bool keepPart = false);
    // Ends an attempt abandoned before libcurl reported it done (a stop, a stall) and drops
    // what it kept.
    void Abandon();
    // Gives the part kept from the last attempt the name PartNameOf(target), with its
    // validator, for a later run; nothing when no part is kept. The part is dropped either way.
    void KeepPartForLater() noexcept;
    // The complete body of the last attempt that Finish kept without committing.
    std::unique_ptr<PendingFile> TakeBody() { return std::move(m_body); }

    // Body bytes of the download so far, with those of a part it continues.
    std::uint64_t Received() const { return m_received.load(std::memory_order_relaxed); }
    Clock::time_point LastData() const { return m_lastData; }
    const std::string& Error() const { return m_error; }
    // After a failed attempt: whether another server might serve what this one did not. True
    // for no answer, a broken, stalled or slow transfer and an answer of 5xx; false for an
    // answer of 4xx (the operator's own), a body refused for what it is, and a file that
    // cannot be written here.
    bool AnotherServerMayServe() const;
    void SetError(std::string error) { m_error = std::move(error); }

private:
    bool SetPipeWait(const std::string& url);
    bool OpenBody();
    void DropBody();
    bool TakeUpKeptPart();
    // At the first piece of an answer's body: whether it continues the kept part, replaces
    // it, or cannot be used.
    bool AcceptBody();
    bool Write(const char* data, std::size_t size);
    void HeaderLine(std::string_view line);
    std::string DescribeFailure(CURLcode result) const;
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    const std::atomic<bool>& m_stopRequested;
    std::unique_ptr<CURL, EasyDeleter> m_easy;
    OnBytes m_onBytes;
    Gate m_gate;
    bool m_paused = false;
    TransferPolicy m_policy;
    std::filesystem::path m_root;
    std::uint64_t m_cap = 0;  // the longest body of the running attempt
    BodyCheck* m_check = nullptr;

    std::filesystem::path m_target;
    std::unique_ptr<PendingFile> m_body;
    std::unique_ptr<char[]> m_writeBuffer;  // the stream's buffer (so declared before it)
    std::unique_ptr<std::FILE, FileCloser> m_stream;
    std::uint64_t m_written = 0;  // bytes of the body in the file
    bool m_writeFailed = false;
    bool m_refused = false;  // the body was refused for what it is (too long, not as expected)
    // The answer being received: its status, validator and the start of its Content-Range.
    long m_status = 0;
    std::string m_answerValidator;
    std::int64_t m_rangeStart = -1;
    bool m_bodyStarted = false;
    // The validator of the body kept in the file, and where the running attempt resumes.
    std::string m_validator;
    std::uint64_t m_resumeFrom = 0;
    std::unique_ptr<curl_slist, SlistDeleter> m_headers;
    RequestOptions m_request;
    AnswerFacts m_answer;
    std::atomic<std::uint64_t> m_received{0};
    Clock::time_point m_lastData;
    std::string m_error;
};

// Sets up libcurl once per process.
void InitCurl();

}  // namespace vestrel
