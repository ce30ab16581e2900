// The launcher's command line: see program_arguments.h.
#include "program_arguments.h"

#include "version.h"

namespace vestrel {

ArgumentsAnswer AnswerArguments(const std::string& program,
                                const std::vector<std::string>& arguments) {
    ArgumentsAnswer answer;
    if (arguments.empty()) {
        return answer;
    }
    answer.handled = true;
    const std::string& argument = arguments.front();
    if (argument == "--version") {
        answer.out = std::string("Vestrel ") + VESTREL_VERSION + "\n";
    } else if (argument == "--help") {
        answer.out =
            "Usage: " + program +
            "\n"
            "The game's launcher: shows the news, brings the game's files up to date and\n"
            "starts the game. It takes no arguments; it reads updater.ini beside itself.\n\n"
            "  --version  print the version and exit\n"
            "  --help     print this help and exit\n";
    } else {
        answer.exitCode = 2;
        answer.err = program + ": unknown argument '" + argument + "' (see --help)\n";
    }
    return answer;
}

}  // namespace vestrel
