// Where the program lives, and how the lists' relative paths (backslashes, any letter case)
// become local paths.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The folder of the running executable, from its real path.
std::filesystem::path ProgramFolder();
// The running executable's file name, with extension.
std::string ExecutableName();

// The folder of this user's own launcher data, the same for every game folder:
// $XDG_CONFIG_HOME/vestrel or ~/.config/vestrel; on Windows the user's application data
// folder's "Vestrel". It may not exist yet.
std::filesystem::path UserDataFolder();

// base joined with a relative path whose components are separated by "\" or "/". Each
// component that does not exist under its exact name is matched, without regard to letter
// case, against the entries of the folder built so far (the first match in sorted order wins),
// so an existing "System" folder serves "system\l2.ini"; a component with no match keeps the
// list's spelling. Empty components are dropped. Validity is the caller's business.
std::filesystem::path ResolveRelative(const std::filesystem::path& base, std::string_view relative);

// The names (UTF-8) of the folder's entries that end in one of the endings (ASCII, lower case)
// without regard to ASCII letter case; nothing when the folder cannot be read. The entries
// are compared as the system gives them: a full check looks through every folder of the game
// this way, and making a path of each entry cost more than reading the folder.
std::vector<std::string> NamesEndingIn(const std::filesystem::path& folder,
                                       std::initializer_list<std::string_view> endings);

// The components of relative as they are spelled, joined by "/", empty ones dropped, without
// looking at the disk: below base, what ResolveRelative gives whenever that path exists.
std::string SpelledRelative(std::string_view relative);

}  // namespace vestrel
