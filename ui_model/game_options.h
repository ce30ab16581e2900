// The options dialog's model: the choices of its four lists and two boxes, how option.ini's
// values select them, and what a save writes for them. Both front ends show this model on
// their own controls.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "profile.h"

namespace vestrel {

// The files, relative to the process's current folder.
inline constexpr const char* kOptionsReadFile = "system-eu\\option.ini";
inline constexpr const char* kOptionsWriteFile = "system\\option.ini";

// The lists' items, in their order.
inline constexpr std::array<const char*, 5> kResolutionItems{"640x480", "800x600", "1024x768",
                                                             "1280x960", "1280x1024"};
inline constexpr std::array<const char*, 2> kColourItems{"32 Bit", "16 Bit"};
inline constexpr std::array<const char*, 4> kRefreshItems{"60 hz", "75 hz", "85 hz", "100 hz"};
inline constexpr std::array<const char*, 5> kLootItems{
    "Finders Keepers", "Random", "Random including spoil", "By turn", "By turn including spoil"};

// The dialog's texts.
inline constexpr char kResolutionLabel[] = "Resolution :";
inline constexpr char kColourLabel[] = "Color quality :";
inline constexpr char kRefreshLabel[] = "Refresh rate :";
inline constexpr char kLootLabel[] = "Loot :";
inline constexpr char kLowDetailsLabel[] = "Low Details";
inline constexpr char kFullScreenLabel[] = "Full Screen";
inline constexpr char kApplyText[] = "Apply";
inline constexpr char kCancelText[] = "Cancel";

// What the dialog's controls hold: an item index per list (-1: none selected) and the boxes.
// The defaults are the controls as the dialog creates them.
struct GameOptions {
    int resolution = -1;
    int colour = -1;
    int refresh = -1;
    bool lowDetails = false;
    bool fullScreen = false;
    int loot = -1;

    friend bool operator==(const GameOptions&, const GameOptions&) = default;
};

// The text-to-boolean rule of the options file: a number is false for zero, true otherwise;
// "true" or "false" in any letter case; anything else throws Error("'<text>' is not a valid
// boolean value").
bool OptionTextToBool(const std::string& text);

// Reads the seven keys, in order, into options. A key that selects nothing leaves its field as
// it was. A value of the two boolean keys that is no boolean throws at that step: the fields
// read before it keep their new values, it and every later one stay as they were.
void ReadGameOptions(const ProfileFile& file, GameOptions& options);

// The seven keys a save writes for options, in the order written.
std::vector<ProfileEdit> GameOptionEdits(const GameOptions& options);

// Reads kOptionsReadFile, below the process's current folder, into options as ReadGameOptions
// does (and throws as it does, with the fields read before the bad value already set).
void LoadGameOptionsFile(GameOptions& options);

// Writes options into kOptionsWriteFile, below the process's current folder, in one replacement
// of the file: a sudden end never leaves a width without its height.
void SaveGameOptionsFile(const GameOptions& options);

}  // namespace vestrel
