// A stand-in for the options dialog's Apply, for the kill test: saves the display options to
// the file named by its argument over and over, switching between two choices, the way the
// dialog writes them (every key in one replacement of the file). It runs until killed, or for
// two minutes at most, so that it never outlives a test that died.
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "profile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OPTION_FILE\n", argv[0]);
        return 2;
    }
    const std::vector<vestrel::ProfileEdit> choices[2] = {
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
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    try {
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
            vestrel::WriteProfileStrings(argv[1], choices[round % 2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
