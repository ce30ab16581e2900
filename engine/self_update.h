// The launcher replacing its own executable when the update list names another one.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http.h"
#include "launcher_view.h"
#include "settings.h"
#include "signed_list.h"

namespace vestrel {

class ProfileFile;

// A name the update script can carry unquoted: not empty, not "." or "..", and free of
// "\" "/" ":" '"', blanks, tabs and other control characters, and * ? < > | & ^ % , ; =.
bool IsPlainFileName(std::string_view name);

inline constexpr const char* kDamagedSelfUpdateMessage =
    "The downloaded launcher update is damaged. The launcher goes on with its current version.";

struct SelfUpdateContext {
    LauncherView& view;  // called on the UI thread
    HttpClient& http;
    std::filesystem::path appDir;
    LauncherSettings& settings;  // receives SelfEntry
    int& selfUpdateState;
    const std::atomic<bool>& stopRequested;
    std::function<void(const std::filesystem::path&)> runFile;
    // With a public key: the new launcher is fetched only when the verified list signed the
    // self entry, and installed only when its archive is exactly the signed one.
    bool requireSigned = false;
    std::shared_ptr<const SignedList> trusted = nullptr;
    // The list in the game folder, parsed: its self entry, and its patches without a key.
    std::shared_ptr<const ProfileFile> list = nullptr;
    // Called once a new launcher is to be fetched, before it is: the player waits for it, so
    // the downloads begun while the list arrived give way (their parts wait for the next run).
    std::function<void()> beforeFetchingLauncher{};
};

// Reads the self entry of the local list; when the named launcher file's CRC differs, fetches
// and unpacks the new executable, writes the update script and starts it. The start and check
// buttons are restored however it ends; errors are raised after that.
void CheckSelfUpdate(SelfUpdateContext& context);

}  // namespace vestrel
