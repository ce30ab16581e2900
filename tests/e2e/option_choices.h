// The two choices of display options that the options saver alternates between, shared with
// the kill test, which works out from them the only contents the file may have.
#pragma once

#include <array>
#include <vector>

#include "profile.h"

namespace vestrel::test {

inline const std::array<std::vector<ProfileEdit>, 2> kOptionChoices = {{
    {{"Video", "GamePlayViewportX", "1024"},
     {"Video", "GamePlayViewportY", "768"},
     {"Video", "ColorBits", "32"},
     {"Video", "RefreshRate", "85"},
     {"Video", "IsKeepMinFrameRate", "true"},
     {"Video", "StartupFullScreen", "false"},
     {"Game", "PartyLooting", "1"}},
    {{"Video", "GamePlayViewportX", "640"},
     {"Video", "GamePlayViewportY", "480"},
     {"Video", "ColorBits", "16"},
     {"Video", "RefreshRate", "60"},
     {"Video", "IsKeepMinFrameRate", "false"},
     {"Video", "StartupFullScreen", "true"},
     {"Game", "PartyLooting", "3"}},
}};

}  // namespace vestrel::test
