// The launcher's command line, the same for both programs: it takes no arguments but --version
// and --help, and refuses anything else. The first argument decides; each program only prints
// the answer on its own console and ends with its exit code.
#pragma once

#include <string>
#include <vector>

namespace vestrel {

struct ArgumentsAnswer {
    bool handled = false;  // false: no arguments, the launcher starts
    int exitCode = 0;
    std::string out;  // for the standard output
    std::string err;  // for the standard error
};

// program: how the program was started (argv[0]); arguments: the rest, in UTF-8.
ArgumentsAnswer AnswerArguments(const std::string& program,
                                const std::vector<std::string>& arguments);

}  // namespace vestrel
