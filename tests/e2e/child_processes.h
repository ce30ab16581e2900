// Starting programs from a test and watching them from outside, as a user would: which
// processes run from a folder, which children have ended and how. The test process becomes a
// subreaper, so that processes orphaned below it (an update script, the launcher it starts)
// are reaped here too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vestrel::test {

// The executable of a running process; empty once it has ended.
std::string ProcExe(pid_t pid);

// Processes whose executable lies below folder (also one deleted since it started), or whose
// command line names something there (a script run by /bin/sh). The calling process is left
// out.
std::set<pid_t> ProcessesOf(const std::filesystem::path& folder);

class ChildProcesses {
public:
    ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts program with these arguments in workingFolder, standard input from /dev/null, no
    // descriptors inherited beyond the standard three, and this environment plus
    // extraEnvironment ("NAME=value"). Returns -1 when it cannot start.
    pid_t Start(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                const std::vector<std::string>& extraEnvironment = {},
                std::vector<std::string> arguments = {});

    // Collects the exit status of every child that has ended.
    void Reap();
    // Polls until done() holds or limit passes, reaping meanwhile; true when done() held.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
    bool Ended(pid_t pid) const { return m_ended.count(pid) > 0; }
    // The wait status of an ended child.
    int Status(pid_t pid) const { return m_ended.at(pid); }

    // Kills everything that runs from folder and reaps every child; true when nothing from
    // folder runs and no child is left within limit.
    bool KillAllFrom(const std::filesystem::path& folder, std::chrono::milliseconds limit);

private:
    std::map<pid_t, int> m_ended;
};

}  // namespace vestrel::test
