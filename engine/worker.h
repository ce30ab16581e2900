// One update run: compare each listed file's CRC-32 with its entry and fetch and unpack the
// archive of every file that differs. Runs on the worker thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download_pool.h"
#include "entry_download.h"
#include "http.h"
#include "launcher_view.h"
#include "run_failures.h"
#include "signed_list.h"

namespace vestrel {

struct RunContext {
    LauncherView& view;  // the window's own view; reached only through ui
    UiDispatcher& ui;
    std::filesystem::path appDir;  // the game folder; list paths are relative to it
    // Where the run's downloads come from: the update address in use, then the others.
    UpdateSources sources;
    std::string userAgent;
    const std::atomic<bool>& stopRequested;
    // Performed on the UI thread at the end of the finish step: tests and resets the
    // launcher's AutoCheck and sets the closing status text.
    std::function<void(LauncherView&)> finishStatus;
    // Threads that compute the CRCs of the next entries while the run handles the current
    // one (0: the run computes every CRC itself).
    unsigned crcHelpers = 1;
    TransferPolicy transfers{};  // the limits of the run's downloads
    // With a public key: every archive must be the one the verified list signed (exact size
    // and SHA-256, its file no larger than signed); an entry the list did not sign is not
    // fetched and ends the run.
    bool requireSigned = false;
    std::shared_ptr<const SignedList> trusted = nullptr;
    // The list in the game folder that the entries come from, parsed: an unsigned run takes
    // its patches from it. Without one the run reads the file when a file first differs.
    std::shared_ptr<const ProfileFile> list = nullptr;
    // Why each entry that could not be updated failed; may be empty.
    LogSink log{};
    // How many archives download at once, and how.
    DownloadLimits downloads{};
    // The pool the run downloads with, its connections perhaps opened already (see
    // DownloadPool::Preconnect); taken by the run. Without one the run makes its own.
    std::unique_ptr<DownloadPool> downloadPool{};
};

// Processes files in order and empties it when the run ends. A download that fails or an archive
// that cannot be unpacked fails its own entry and the run goes on; any other error (a malformed
// entry, one the signed list does not name) ends the run: the finish step still runs and the
// error does not leave this function. Entries that could not be brought up to date are named in
// the finish step's status line instead of the usual closing text, each with its reason in the
// log.
void GetUpdate(RunContext& context, std::vector<std::string>& files) noexcept;

// The local CRC text of a file: its CRC-32 as text, or "0" when no regular file stands there.
std::string LocalCrcText(const std::filesystem::path& file);

}  // namespace vestrel
