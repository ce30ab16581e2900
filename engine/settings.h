// The launcher's settings from the optional updater.ini in the program folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vestrel {

inline constexpr int kDefaultConnections = 8;
inline constexpr int kMaxConnections = 16;
// The largest speed limit taken, in kilobytes a second (10 GB/s): a larger number is a typing
// error, not a limit.
inline constexpr std::uint64_t kMaxDownloadKBps = 10'000'000;

struct LauncherSettings {
    std::string NewsUrl;  // "NewsUrl"; default chosen at build time
    // "UpdatesUrl": one update address or several, separated by blanks, in the order they are
    // tried (mirrors); each is used as a prefix as it stands (ends in "/").
    std::vector<std::string> UpdatesUrls;
    // The one of them in use: the first, or the one the last list came from.
    std::string UpdatesUrl;
    std::string GameExe;    // "L2exe", relative to the program folder, backslashes
    std::string SelfEntry;  // the list's self entry, read by the self-update check
    std::string Runner;     // "Runner": the command that starts Windows programs (optional)
    // "PublicKey": the minisign public key (its base64 line) releases must be signed with, or
    // the one built in; empty: lists are used unsigned.
    std::string PublicKey;
    // "Channel": the channel signed lists must be published for (the publisher's --channel), or
    // the one built in; empty: a list of any channel, or of none, is accepted. Read only with a
    // key.
    std::string Channel;
    // "Connections": HTTP/1.1 connections a run opens to the update server at once, 1 to 16
    // (default 8). "Http2": "0" keeps a run off HTTP/2 (default: used where the server offers
    // it, all downloads then sharing one connection).
    int Connections = kDefaultConnections;
    bool Http2 = true;
    // "VersionedUrls": "0" asks for archives at their plain addresses; by default each address
    // carries the CRC of the file it brings (see VersionedAddress), so that a cache in front of
    // the update directory may keep every archive for good.
    bool VersionedUrls = true;
    // "MaxDownloadKBps": the most kilobytes (1000 bytes) a second that the launcher's downloads
    // receive together, as bytes a second; 0 (or the key absent): no limit.
    std::uint64_t MaxDownloadRate = 0;
    // What was read but not used, one line each for the log (a value that is no number).
    std::vector<std::string> Ignored;
};

inline constexpr const char* kSettingsFileName = "updater.ini";
inline constexpr const char* kDefaultGameExe = "system-eu\\l2.exe";

// The addresses used when updater.ini does not name them, chosen when the launcher is built.
std::string DefaultNewsUrl();
std::string DefaultUpdatesUrl();
std::string DefaultPublicKey();
std::string DefaultChannel();

// Reads section "main" of updater.ini in appDir (its name in any letter case). A missing file
// or key gives the default; a key present with an empty value gives an empty field, except
// "PublicKey" and "Channel": an empty one never takes away what is built into the launcher.
// The file is never written.
LauncherSettings LoadLauncherSettings(const std::filesystem::path& appDir);

}  // namespace vestrel
