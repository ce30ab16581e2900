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
    return settings;
}

}  // namespace vestrel
