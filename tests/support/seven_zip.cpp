// Running 7zz for tests and damaging archives: see seven_zip.h.
#include "seven_zip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "temp_dir.h"

extern char** environ;

namespace vestrel::test {
namespace {

std::string CommandLine(const std::vector<std::string>& args) {
    std::string line = "7zz";
    for (const std::string& arg : args) {
        line += " " + arg;
    }
    return line;
}

}  // namespace

std::string RunSevenZip(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed: " + std::string(std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<std::string> argv{"7zz"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = posix_spawnp(&pid, "7zz", &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + CommandLine(args) + ": " +
                                 std::strerror(spawnError));
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(CommandLine(args) + " in " + folder.string() + " failed:\n" +
                                 output);
    }
    return output;
}

void MakeArchive(const std::filesystem::path& folder, const std::filesystem::path& archive,
                 const std::vector<std::string>& items, const std::vector<std::string>& switches) {
    std::vector<std::string> args{"a", "-bd", "-y"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("--");
    args.push_back(archive.string());
    args.insert(args.end(), items.begin(), items.end());
    RunSevenZip(folder, args);
}

std::size_t OffsetOf(const std::filesystem::path& file, std::string_view needle) {
    std::string bytes = ReadFile(file);
    std::size_t offset = bytes.find(needle);
    if (offset == std::string::npos) {
        throw std::runtime_error("bytes not found in " + file.string());
    }
    return offset;
}

void FlipBytes(const std::filesystem::path& file, std::size_t offset, std::size_t count) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(count, '\0');
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    for (char& byte : bytes) {
        byte = static_cast<char>(~byte);
    }
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes.data(), static_cast<std::streamsize>(count));
    if (!stream) {
        throw std::runtime_error("cannot change bytes of " + file.string());
    }
}

}  // namespace vestrel::test
