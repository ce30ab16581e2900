// The texts of the update scripts: see update_script.h.
#include "update_script.h"

namespace vestrel {

namespace {

// text as one shell word that the shell takes literally: in single quotes, inside which
// nothing is special, with each single quote of text closed, escaped and reopened.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // The text it's comes out as 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::string UpdateBatchText(const std::string& appDir, const std::string& name,
                            unsigned long processId, bool newExecutableExists) {
    std::string text;
    auto line = [&text](const std::string& content) { text += content + "\r\n"; };
    const std::string executable = "\"" + appDir + "\\" + name + "\"";
    line("@echo off");
    // By its process id: the player may run another game's launcher of the same name.
    line("taskkill /PID " + std::to_string(processId) + " /F");
    if (newExecutableExists) {
        line("del \"" + appDir + "\\updates.lst\"");
        // An executable cannot be deleted while a process runs it, and Windows may hold it a
        // moment after the kill: retried about once a second, for at most half a minute, so
        // that the rename does not fail and the old launcher start again.
        line("set vestrel_tries=0");
        line(":vestrel_wait");
        line("del " + executable + " > nul 2>&1");
        line("if not exist " + executable + " goto vestrel_swap");
        line("set /a vestrel_tries+=1");
        line("if %vestrel_tries% geq 30 goto vestrel_swap");
        line("ping 127.0.0.1 -n 2 > nul");
        line("goto vestrel_wait");
        line(":vestrel_swap");
        line("rename " + name + ".New " + name);
    } else {
        // The same launcher starts again once the old process has gone (about a second).
        line("ping 127.0.0.1 -n 2 > nul");
    }
    line("start " + name);
    line("del \"Update.bat\"");
    return text;
}

std::string UpdateShellScriptText(const std::string& name, bool newExecutableExists) {
    // The name is quoted once, in the assignment; later lines use "$name" in double quotes, whose
    // value the shell does not parse again. The tries counter is shared by all the pids, so the
    // whole wait ends after 100 sleeps of 0.1 s, about ten seconds, however many processes there
    // are.
    std::string text =
        "#!/bin/sh\n"
        "# Written by the launcher to put a new version of itself in place; runs once from the\n"
        "# program folder and deletes itself.\n"
        "cd \"$(dirname \"$0\")\" || exit 1\n"
        "name=" +
        ShellQuoted(name) +
        "\n"
        "here=$(pwd -P)\n"
        "# End every process of this user that runs this folder's launcher. Process names are\n"
        "# cut to 15 characters, so the executable's real path is compared.\n"
        "runs_launcher() {\n"
        "    exe=$(readlink \"/proc/$1/exe\" 2>/dev/null) || return 1\n"
        "    [ \"$exe\" = \"$here/$name\" ] || [ \"$exe\" = \"$here/$name (deleted)\" ]\n"
        "}\n"
        "pids=\n"
        "for proc in /proc/[0-9]*; do\n"
        "    [ -O \"$proc\" ] || continue\n"
        "    if runs_launcher \"${proc#/proc/}\"; then\n"
        "        pids=\"$pids ${proc#/proc/}\"\n"
        "    fi\n"
        "done\n"
        "for pid in $pids; do kill -9 \"$pid\" 2>/dev/null; done\n"
        "# An ended process has no executable any more, even while its parent has not collected\n"
        "# it yet; a number used again runs something else.\n"
        "tries=0\n"
        "for pid in $pids; do\n"
        "    while runs_launcher \"$pid\" && [ \"$tries\" -lt 100 ]; do\n"
        "        sleep 0.1\n"
        "        tries=$((tries + 1))\n"
        "    done\n"
        "done\n";
    if (newExecutableExists) {
        // The leading ./ keeps a name that begins with a dash from being read as an option.
        text +=
            "rm -f \"./updates.lst\"\n"
            "rm -f \"./$name\"\n"
            "mv -f \"./$name.New\" \"./$name\"\n"
            "chmod +x \"./$name\"\n";
    }
    // setsid gives the launcher a session of its own, and & lets the script go on to remove
    // itself.
    text +=
        "setsid \"./$name\" </dev/null >/dev/null 2>&1 &\n"
        "rm -f \"$0\"\n";
    return text;
}

}  // namespace vestrel
