// The one download routine: up to four attempts at fetching an address into a local file,
// progress on the per-file bar, a message after the last failure, an early end at a stop. A
// one-job use of the run's download driver (DownloadPool), whose policy it shares.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "body_check.h"
#include "launcher_view.h"

namespace vestrel {

// The longest list a download accepts: far above any real list (20,000 entries take about
// 1.5 MiB), and the limit the profile reader puts on what it reads.
inline constexpr std::uint64_t kListSizeCap = 32ull << 20;
// The longest archive a download accepts when nothing gives its exact size. A list's size field
// is an int (the bar's maximum): an entry announcing an archive of 2 GiB or more fails its run
// before anything is fetched, so no honest list leads to a longer body.
inline constexpr std::uint64_t kUnsignedArchiveCap = 2ull << 30;

// The limits every transfer runs under. Kept in one place, applied to a transfer by one
// function (ApplyTransferPolicy in transfer.cpp), so that every way of downloading applies the
// same.
struct TransferPolicy {
    // An attempt that receives nothing for this long fails.
    std::chrono::milliseconds stallLimit{60'000};
    // An attempt that averages fewer than lowSpeedBytes a second over lowSpeedTime fails.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{60};
    // A download, all its attempts together, fails for good once it has run longer than
    // deadlineFloor plus the time its bytes so far take at deadlineRate bytes a second: a
    // server that drips holds a file (or the list) for about a minute, not for four attempts
    // of a minute each, and no file for longer than the floor and its size at that rate.
    std::chrono::milliseconds deadlineFloor{60'000};
    long deadlineRate = 1024;
    // The most bytes a second a download may receive (0: no limit). A single download holds
    // itself to it; the downloads of a run share it (see DownloadPool).
    std::uint64_t maxBytesPerSecond = 0;
    // The cap of a download whose caller gives none (an archive).
    std::uint64_t archiveCap = kUnsignedArchiveCap;
    // PEM certificates to trust instead of the system's; empty for the system's. Only test
    // stand-ins set it, for servers with a certificate made at test time.
    std::filesystem::path trustedCertificates;
};

// How a download asks beyond the plain request: on condition that the resource changed since
// the copy kept from an earlier answer (its validators), and for a compressed body.
struct RequestOptions {
    std::string ifNoneMatch;      // the kept copy's ETag, sent as If-None-Match
    std::string ifModifiedSince;  // its Last-Modified, sent as If-Modified-Since
    // Accept-Encoding with every coding libcurl can decode (gzip, and br or zstd where it has
    // them); the body is written decoded. Not for bodies that may be resumed by range.
    bool compressed = false;
    // Another address can be tried: an attempt that fails for want of a server (see
    // HttpClient::LastFailureWantsAnotherServer) ends the call at once, without the attempts
    // left, so that the next address takes over.
    bool otherAddressesLeft = false;
    // Called on the downloading thread as a body begins to arrive (not for an answer without
    // one, such as a 304), at each attempt that gets that far. It must not throw.
    std::function<void()> onBodyBegins{};
    // Called on the downloading thread with each piece of the body as it is written (decoded),
    // the first right after onBodyBegins. It must not throw.
    std::function<void(std::string_view)> onBodyPiece{};
};

// What the server said of the resource beside its body.
struct AnswerFacts {
    bool notModified = false;  // a 304 to a conditional request: the kept copy stands
    std::string etag;          // its ETag, weak ones too
    std::string lastModified;  // its Last-Modified
};

// One per thread that downloads: it keeps the connection to a server open between calls.
class HttpClient {
public:
    // view: the per-file bar and ShowMessage, reached through the dispatcher as needed
    // (pass a DispatchedView). stopRequested: the close's flag, read during every transfer.
    // userAgent: the launcher's executable file name.
    HttpClient(LauncherView& view, UiDispatcher& ui, const std::atomic<bool>& stopRequested,
               std::string userAgent);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // True when an attempt completed (2xx/3xx answer, whole body); the body then stands in
    // targetFile. False after four failed attempts (with the message "Error while downloading "
    // + fileURL) or at a stop (no message). Never throws. A failed or stopped call leaves
    // targetFile as it was: the body goes to a new file of targetFile's folder (a PendingFile,
    // without a name until complete where the system allows), renamed over targetFile only
    // when the attempt succeeded.
    // An attempt fails on: no answer, an HTTP status of 400 or above, a body shorter than its
    // Content-Length, a Content-Length that is no number, a broken connection, a file that cannot
    // be written, more than ten redirects, a redirect from https to another scheme, a body longer
    // than sizeCap (0: the policy's archive cap), or a transfer slower than the policy allows. The
    // stop flag is read before each attempt and at least every 25 ms during one, also on a stalled
    // connection. On the UI thread the client pumps the window's events (ui.PumpPending) every 25
    // ms while it transfers; a call made on the same client from such an event returns false at
    // once.
    bool HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                     std::uint64_t sizeCap = 0);

    // The same, with the body fed to check as it arrives and capped at check.MaxSize(): an
    // attempt whose body the check refuses (too long, or not whole and right at its end)
    // fails. reportFailure false: no message after the fourth failed attempt (the caller tells
    // the player itself).
    bool HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                     BodyCheck& check, bool reportFailure = true);

    // The same as the first form, asking as request says. With a kept copy's validators, a
    // 304 answer is a success that leaves targetFile as it was, with answer.notModified.
    // answer: what the server said of the resource (its validators, for the next request).
    // reportFailure false: no message after the last failed attempt.
    bool HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile,
                     std::uint64_t sizeCap, const RequestOptions& request, AnswerFacts& answer,
                     bool reportFailure = true);

    // Every following body is written below root (the game folder), its folder reached from a
    // handle of root without leaving it: a target beyond a link that leads out fails the attempt.
    void ConfineTo(const std::filesystem::path& root);
    // The limits of the following transfers (see TransferPolicy).
    void SetTransferPolicy(const TransferPolicy& policy);
    // Why the last failed attempt of the last call failed ("HTTP status 404", "Couldn't
    // connect to server", ...), for the log.
    const std::string& LastError() const;
    // Whether the last failed attempt of the last call failed for want of a server: no answer,
    // a broken, stalled or slow transfer, or an answer of 5xx; another address might serve it.
    // False after an answer of 4xx (the operator's own), a refused body or a local failure.
    bool LastFailureWantsAnotherServer() const;
    // An attempt that receives nothing for this long fails (default 60 s). For tests.
    void SetStallLimit(std::chrono::milliseconds limit);

private:
    bool Download(const std::string& fileURL, const std::filesystem::path& targetFile,
                  std::uint64_t sizeCap, BodyCheck* check, bool reportFailure,
                  const RequestOptions& request = {}, AnswerFacts* answer = nullptr);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vestrel
