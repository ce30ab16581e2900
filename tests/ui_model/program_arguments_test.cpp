// The launcher's command line as both programs answer it: the version, the help, a refused
// argument, and no arguments at all.
#include "program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "version.h"

namespace vestrel {
namespace {

struct ArgumentsCase {
    const char* label;
    std::vector<std::string> arguments;
    bool handled;
    int exitCode;
    std::string outStart;
    std::string err;
};

TEST(ProgramArguments, EachArgumentHasItsAnswer) {
    const ArgumentsCase cases[] = {
        {"none", {}, false, 0, "", ""},
        {"version", {"--version"}, true, 0, std::string("Vestrel ") + VESTREL_VERSION + "\n", ""},
        {"help", {"--help"}, true, 0, "Usage: ./vestrel\nThe game's launcher", ""},
        {"unknown", {"-x"}, true, 2, "", "./vestrel: unknown argument '-x' (see --help)\n"},
        {"the first decides", {"--version", "-x"}, true, 0, "Vestrel ", ""},
        {"a refused one before the help",
         {"extra", "--help"},
         true,
         2,
         "",
         "./vestrel: unknown argument 'extra' (see --help)\n"},
    };
    for (const auto& c : cases) {
        const ArgumentsAnswer answer = AnswerArguments("./vestrel", c.arguments);
        EXPECT_EQ(answer.handled, c.handled) << c.label;
        EXPECT_EQ(answer.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(answer.out.substr(0, c.outStart.size()), c.outStart) << c.label;
        EXPECT_EQ(answer.out.empty(), c.outStart.empty()) << c.label;
        EXPECT_EQ(answer.err, c.err) << c.label;
    }
}

TEST(ProgramArguments, TheHelpNamesBothOptions) {
    const std::string help = AnswerArguments("vestrel.exe", {"--help"}).out;
    EXPECT_NE(help.find("  --version  print the version and exit\n"), std::string::npos);
    EXPECT_NE(help.find("  --help     print this help and exit\n"), std::string::npos);
}

}  // namespace
}  // namespace vestrel
