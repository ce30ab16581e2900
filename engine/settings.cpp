// The launcher's settings from updater.ini: see settings.h.
#include "settings.h"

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

}  // namespace

LauncherSettings LoadLauncherSettings(const std::filesystem::path& appDir) {
    // The settings file may come from Windows in any letter case ("Updater.ini").
    const ProfileFile ini = ProfileFile::Load(ResolveRelative(appDir, kSettingsFileName));
    LauncherSettings settings;
    settings.NewsUrl = ini.ReadString("main", "NewsUrl", DefaultNewsUrl());
    settings.UpdatesUrl = ini.ReadString("main", "UpdatesUrl", DefaultUpdatesUrl());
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
    return settings;
}

}  // namespace vestrel
