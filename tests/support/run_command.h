// Running a program for tests and collecting what it printed.
//
//   CommandResult r = RunCommand(dir.Path(), {"/path/to/program", "--flag", "arg"});
//   EXPECT_EQ(r.exitCode, 0) << r.output;
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vestrel::test {

struct CommandResult {
    int exitCode = -1;   // the program's exit status; -1 when a signal ended it
    std::string output;  // stdout and stderr together, in the order written
};

// Runs argv (argv[0] looked up on PATH when it names no folder) in folder, stdin from the null
// device, and waits for it. Throws std::runtime_error only when the program cannot be started.
CommandResult RunCommand(const std::filesystem::path& folder, const std::vector<std::string>& argv);

}  // namespace vestrel::test
