// The script that swaps in a new launcher executable: it ends the running launcher, deletes the
// list and the old executable, renames "<name>.New" to <name>, starts it and deletes itself.
// Windows runs Update.bat through its command interpreter; POSIX systems run Update.sh with
// /bin/sh. Both are started from the program folder.
#pragma once

#include <filesystem>
#include <string>

namespace vestrel {

// The bytes of Update.bat: CRLF lines. It ends the launcher whose process id it is given (only
// that one: another game's launcher may have the same name), and, when the new executable
// exists, deletes the list, waits until the old executable can be deleted and renames the new
// one into its place; then it starts the launcher and deletes itself. appDir is the program
// folder as Windows writes it (no final backslash).
std::string UpdateBatchText(const std::string& appDir, const std::string& name,
                            unsigned long processId, bool newExecutableExists);

// The same steps for /bin/sh. name is carried as it stands: the shell interprets none of its
// characters.
std::string UpdateShellScriptText(const std::string& name, bool newExecutableExists);

// This system's script file name: "Update.bat" or "Update.sh".
const char* UpdateScriptName();

// The id of this process: the launcher the script ends unless told another.
unsigned long CurrentProcessId();

// Writes this system's script into appDir, atomically, and returns its path; the script ends the
// launcher of processId (Update.sh: every process of this user that runs appDir's launcher).
// Throws IoError when it cannot be written.
std::filesystem::path WriteUpdateBatch(const std::filesystem::path& appDir, const std::string& name,
                                       unsigned long processId = CurrentProcessId());

}  // namespace vestrel
