// The options dialog's model: see game_options.h.
#include "game_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "ascii.h"
#include "errors.h"
#include "paths.h"

namespace vestrel {

namespace {

// Index of value in choices, or -1.
template <std::size_t N>
int IndexOf(const std::array<std::int64_t, N>& choices, std::int64_t value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (choices[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The text written for a list's item, or "" when no item (or an unknown one) is selected.
template <std::size_t N>
std::string ChosenText(int index, const std::array<const char*, N>& texts) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? texts[index] : "";
}

bool IsNumber(const std::string& text, double& value) {
    if (const auto integer = ParseProfileInteger(text)) {
        value = *integer;
        return true;
    }
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0;
}

}  // namespace

bool OptionTextToBool(const std::string& text) {
    double number = 0;
    if (IsNumber(text, number)) {
        return number != 0;
    }
    if (EqualNoCaseAscii(text, "true")) {
        return true;
    }
    if (EqualNoCaseAscii(text, "false")) {
        return false;
    }
    throw Error("'" + text + "' is not a valid boolean value");
}

void ReadGameOptions(const ProfileFile& file, GameOptions& options) {
    const std::int64_t width = file.ReadInteger("Video", "GamePlayViewportX", 0);
    const std::int64_t height = file.ReadInteger("Video", "GamePlayViewportY", 0);
    // The resolution is known by the sum of its width and height alone.
    if (const int item = IndexOf<5>({1120, 1400, 1792, 2240, 2304}, width + height); item >= 0) {
        options.resolution = item;
    }
    if (const int item = IndexOf<2>({32, 16}, file.ReadInteger("Video", "ColorBits", 0));
        item >= 0) {
        options.colour = item;
    }
    if (const int item = IndexOf<4>({60, 75, 85, 100}, file.ReadInteger("Video", "RefreshRate", 0));
        item >= 0) {
        options.refresh = item;
    }
    options.lowDetails = OptionTextToBool(file.ReadString("Video", "IsKeepMinFrameRate", "true"));
    options.fullScreen = OptionTextToBool(file.ReadString("Video", "StartupFullScreen", "false"));
    const int loot = file.ReadInteger("Game", "PartyLooting", 0);
    options.loot = loot >= 0 && loot < static_cast<int>(kLootItems.size()) ? loot : -1;
}

std::vector<ProfileEdit> GameOptionEdits(const GameOptions& options) {
    static constexpr std::array<const char*, 5> kWidths{"640", "800", "1024", "1280", "1280"};
    static constexpr std::array<const char*, 5> kHeights{"480", "600", "768", "960", "1024"};
    static constexpr std::array<const char*, 4> kRates{"60", "75", "85", "100"};
    return {
        {"Video", "GamePlayViewportX", ChosenText(options.resolution, kWidths)},
        {"Video", "GamePlayViewportY", ChosenText(options.resolution, kHeights)},
        {"Video", "ColorBits", options.colour == 0 ? "32" : "16"},
        {"Video", "RefreshRate", ChosenText(options.refresh, kRates)},
        {"Video", "IsKeepMinFrameRate", options.lowDetails ? "true" : "false"},
        {"Video", "StartupFullScreen", options.fullScreen ? "true" : "false"},
        {"Game", "PartyLooting", std::to_string(options.loot < 0 ? -1 : options.loot)},
    };
}

namespace {

std::filesystem::path BelowCurrentFolder(const char* relative) {
    return ResolveRelative(std::filesystem::current_path(), relative);
}

}  // namespace

void LoadGameOptionsFile(GameOptions& options) {
    ReadGameOptions(ProfileFile::Load(BelowCurrentFolder(kOptionsReadFile)), options);
}

void SaveGameOptionsFile(const GameOptions& options) {
    WriteProfileStrings(BelowCurrentFolder(kOptionsWriteFile), GameOptionEdits(options));
}

}  // namespace vestrel
