// The script that swaps in a new launcher executable: it ends the running launcher, deletes the
// list and the old executable, renames "<name>.New" to <name>, starts it and deletes itself.
// Windows runs Update.bat through its command interpreter; POSIX systems run Update.sh with
// /bin/sh. Both are started from the program folder.
#pragma once

#include <filesystem>
#include <string>

namespace vestrel {

// The bytes of Update.bat: CRLF lines; the delete-and-rename lines only when the new
// executable exists. appDir is the program folder as Windows writes it (no final backslash).
std::string UpdateBatchText(const std::string& appDir, const std::string& name,
                            bool newExecutableExists);

// The same steps for /bin/sh. name is carried as it stands: the shell interprets none of its
// characters.
std::string UpdateShellScriptText(const std::string& name, bool newExecutableExists);

// This system's script file name: "Update.bat" or "Update.sh".
const char* UpdateScriptName();

// Writes this system's script into appDir, atomically, and returns its path. Throws IoError
// when it cannot be written.
std::filesystem::path WriteUpdateBatch(const std::filesystem::path& appDir,
                                       const std::string& name);

}  // namespace vestrel
