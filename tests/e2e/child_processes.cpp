// Starting and watching child processes for the end-to-end tests.
#include "child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Spawns programs for a test, records how they ended and finds running ones by scanning /proc. The
// constructor makes the process a subreaper, so waitpid(-1) later also yields orphaned
// descendants. Reap moves exit statuses into m_ended, which nothing here clears, and WaitFor
// drives it in a polling loop. KillAllFrom joins both halves: it runs the /proc scan and the kills
// inside that loop until a round finds nothing left.
extern char** environ;

namespace vestrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ProcCommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

}  // namespace

std::string ProcExe(pid_t pid) {
    std::error_code error;
    const auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

std::set<pid_t> ProcessesOf(const fs::path& folder) {
    std::set<pid_t> pids;
    // Links under /proc/<pid>/exe hold resolved paths, so the folder must be resolved too; this
    // throws if it does not exist. The trailing slash keeps /tmp/game from matching
    // /tmp/game2/tool.
    const std::string prefix = fs::canonical(folder).string() + "/";
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        // Without the getpid() test, KillAllFrom could send SIGKILL to the test itself.
        if (pid != ::getpid() && (ProcExe(pid).starts_with(prefix) ||
                                  ProcCommandLine(pid).find(prefix) != std::string::npos)) {
            pids.insert(pid);
        }
    }
    return pids;
}

ChildProcesses::ChildProcesses() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        throw std::runtime_error("cannot become a subreaper");
    }
}

pid_t ChildProcesses::Start(const fs::path& program, const fs::path& workingFolder,
                            const std::vector<std::string>& extraEnvironment,
                            std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Extra entries go before the inherited ones because getenv returns the first match, so they
    // win over a variable of the same name.
    std::vector<std::string> environment = extraEnvironment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string path = program.string();
    arguments.insert(arguments.begin(), path);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

void ChildProcesses::Reap() {
    int status = 0;
    // waitpid gives 0 while children are still running and -1 when there are none; both end the
    // loop without blocking.
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        m_ended[pid] = status;
    }
}

bool ChildProcesses::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Reaping first lets done() see fresh Ended() results, and testing done() before the
        // deadline gives even a zero limit one check.
        Reap();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

bool ChildProcesses::KillAllFrom(const fs::path& folder, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            const auto running = ProcessesOf(folder);
            for (const pid_t pid : running) {
                ::kill(pid, SIGKILL);
            }
            Reap();
            // A negative result means no child remains, while 0 means one still runs. The list
            // predates this round's kills, so success after a kill takes another round.
            return running.empty() && ::waitpid(-1, nullptr, WNOHANG) < 0;
        },
        limit);
}

}  // namespace vestrel::test
