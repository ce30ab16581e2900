// Where the program lives, and how the lists' relative paths (backslashes, any letter case)
// become local paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// The components of relative as they are spelled, joined by "/", empty ones dropped, without
// looking at the disk: below base, what ResolveRelative gives whenever that path exists.
std::string SpelledRelative(std::string_view relative);

}  // namespace vestrel
