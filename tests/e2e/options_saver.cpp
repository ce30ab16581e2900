// A stand-in for the options dialog's Apply, for the kill test: saves the display options to
// the file named by its argument over and over, switching between two choices, the way the
// dialog writes them (every key in one replacement of the file). It runs until killed, or for
// two minutes at most, so that it never outlives a test that died.
#include <chrono>
#include <cstdio>
#include <exception>

#include "option_choices.h"
#include "profile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OPTION_FILE\n", argv[0]);
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    try {
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
            vestrel::WriteProfileStrings(argv[1], vestrel::test::kOptionChoices[round % 2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
