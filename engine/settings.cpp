// The launcher's settings from updater.ini: see settings.h.
#include "settings.h"

#include <optional>

#include "paths.h"
#include "profile.h"

namespace vestrel {

std::string DefaultNewsUrl() {
    return VESTREL_DEFAULT_NEWS_URL;
}

std::string DefaultUpdatesUrl() {
    return VESTREL_DEFAULT_UPDATES_URL;
}

std::string DefaultPublicKey() {
    return VESTREL_PUBLIC_KEY;
}

std::string DefaultChannel() {
    return VESTREL_CHANNEL;
}

namespace {

// A number from 1 to kMaxConnections; anything else gives the default.
int ReadConnections(const std::string& text) {
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return kDefaultConnections;
    }
    const int value = std::stoi(text);
    return value >= 1 && value <= kMaxConnections ? value : kDefaultConnections;
}

// The addresses of a text that names one or several, separated by blanks. Never empty: a text
// without any gives one empty address, which fails as such.
std::vector<std::string> SplitAddresses(const std::string& text) {
    std::vector<std::string> addresses;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(" \t", at);
        addresses.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    if (addresses.empty()) {
        addresses.emplace_back();
    }
    return addresses;
}

// Kilobytes a second as bytes a second; nothing for a text that is no whole number within
// kMaxDownloadKBps.
std::optional<std::uint64_t> ReadKBps(const std::string& text) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(text);
    if (value > kMaxDownloadKBps) {
        return std::nullopt;
    }
    return value * 1000;
}

}  // namespace

LauncherSettings LoadLauncherSettings(const std::filesystem::path& appDir) {
    // The settings file may come from Windows in any letter case ("Updater.ini").
    const ProfileFile ini = ProfileFile::Load(ResolveRelative(appDir, kSettingsFileName));
    LauncherSettings settings;
    settings.NewsUrl = ini.ReadString("main", "NewsUrl", DefaultNewsUrl());
    settings.UpdatesUrls =
        SplitAddresses(ini.ReadString("main", "UpdatesUrl", DefaultUpdatesUrl()));
    settings.UpdatesUrl = settings.UpdatesUrls.front();
    settings.GameExe = ini.ReadString("main", "L2exe", kDefaultGameExe);
    settings.Runner = ini.ReadString("main", "Runner", "");
    settings.PublicKey = ini.ReadString("main", "PublicKey", "");
    if (settings.PublicKey.empty()) {
        settings.PublicKey = DefaultPublicKey();
    }
    settings.Channel = ini.ReadString("main", "Channel", "");
    if (settings.Channel.empty()) {
        settings.Channel = DefaultChannel();
    }
    settings.Connections = ReadConnections(ini.ReadString("main", "Connections", ""));
    settings.Http2 = ini.ReadString("main", "Http2", "1") != "0";
    settings.VersionedUrls = ini.ReadString("main", "VersionedUrls", "1") != "0";
    const std::string limit = ini.ReadString("main", "MaxDownloadKBps", "");
    if (!limit.empty()) {
        if (const auto rate = ReadKBps(limit)) {
            settings.MaxDownloadRate = *rate;
        } else {
            settings.Ignored.push_back(
                std::string(kSettingsFileName) + ": MaxDownloadKBps \"" + limit +
                "\" is not a whole number of kilobytes a second from 0 to " +
                std::to_string(kMaxDownloadKBps) + "; downloads are not limited");
        }
    }
    return settings;
}

}  // namespace vestrel
