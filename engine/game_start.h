// Starting the game from the main window. A missing game program is named to the player; left
// to RunFile it would start nothing without a word, or ask for Wine that would not help.
#pragma once

#include <filesystem>
#include <string>

#include "errors.h"

namespace vestrel {

// The game's program is not where the settings say: what() is the message for the player.
class GameNotFoundError : public Error {
public:
    using Error::Error;
};

// Starts the game's program with RunFile (runner: the "Runner" setting). Throws
// GameNotFoundError("The game could not be found: \"<program>\".") when no file of that path
// exists, its folder included, before anything else is tried; otherwise RunFile's errors.
void StartGame(const std::filesystem::path& program, const std::string& runner);

}  // namespace vestrel
