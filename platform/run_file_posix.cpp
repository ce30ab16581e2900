// Detached process start on POSIX systems: see run_file.h.
#include "run_file.h"

#include "ascii.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace vestrel {

namespace {

bool IsExecutableFile(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored) && access(file.c_str(), X_OK) == 0;
}

// A command name is looked up on PATH; a name with a slash is taken as a path.
std::optional<std::filesystem::path> FindCommand(const std::string& command) {
    if (command.empty()) {
        return std::nullopt;
    }
    if (command.find('/') != std::string::npos) {
        return IsExecutableFile(command) ? std::optional<std::filesystem::path>(command)
                                         : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / command;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    }
    return std::nullopt;
}

// Starts argv in a session of its own and reaps it when it ends, so it neither dies with the
// launcher's terminal nor lingers as a zombie.
void SpawnDetached(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The program gets the standard streams and nothing else of the launcher's: no connection
    // to the update server, no open game file. A self-update would otherwise hand each new
    // launcher the old one's sockets through the script.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        return;  // a program that does not start is not reported
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void RunFile(const std::filesystem::path& file, const std::string& runner) {
    const std::filesystem::path folder = file.parent_path();
    if (chdir(folder.c_str()) != 0) {
        const int error = errno;
        throw IoError(
            "Cannot make " + folder.string() + " the current folder: " + std::strerror(error),
            error);
    }

    if (IsWindowsProgram(file)) {
        const auto command = FindCommand(runner.empty() ? std::string("wine") : runner);
        if (!command) {
            throw NoRunnerError(
                file.filename().string() +
                " is a Windows program and needs Wine to start. Install Wine, or name the "
                "program that starts it with the key \"Runner\" in section [main] of "
                "updater.ini.");
        }
        SpawnDetached({command->string(), file.string()});
        return;
    }
    if (AsciiLowered(file.extension().string()) == ".sh") {
        SpawnDetached({"/bin/sh", file.string()});
        return;
    }
    SpawnDetached({file.string()});
}

}  // namespace vestrel
