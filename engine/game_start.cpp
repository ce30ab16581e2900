// Starting the game: see game_start.h.
#include "game_start.h"

#include "run_file.h"
#include "utf16.h"

namespace vestrel {

void StartGame(const std::filesystem::path& program, const std::string& runner) {
    std::error_code ignored;
    // A folder of the program's name is no program either.
    if (!std::filesystem::is_regular_file(program, ignored)) {
        // Quoted and with its own full stop: one right after the path read as part of its name.
        throw GameNotFoundError("The game could not be found: \"" + Utf8FromPath(program) + "\".");
    }
    RunFile(program, runner);
}

}  // namespace vestrel
