// Starting a program file detached from the launcher: the game, or the update script.
#pragma once

#include <filesystem>
#include <string>

#include "errors.h"

namespace vestrel {

// A Windows program must be started and no runner (Wine) can be found.
class NoRunnerError : public Error {
public:
    using Error::Error;
};

// True for a file that needs a Windows runner: a name ending in ".exe", ".bat" or ".com" (any
// case), or a file that begins with "MZ".
bool IsWindowsProgram(const std::filesystem::path& file);

// Makes the file's folder the process's current folder (IoError when it cannot; nothing
// starts), then starts the file as a new process that outlives the launcher, by its full path.
// A Windows program runs through runner (a command on PATH or a path; empty: "wine" on PATH),
// a ".sh" script through /bin/sh. NoRunnerError when a Windows program has no runner. A
// program that fails to start is not reported.
void RunFile(const std::filesystem::path& file, const std::string& runner = {});

}  // namespace vestrel
