// The one download routine: up to four attempts at fetching an address into a local file,
// progress on the per-file bar, a message after the last failure, an early end at a stop.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher_view.h"

namespace vestrel {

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
    // targetFile as it was.
    bool HTTPGetFile(const std::string& fileURL, const std::filesystem::path& targetFile);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vestrel
