// Writing the update script on POSIX systems: see update_script.h.
#include "update_script.h"

#include <system_error>

#include <unistd.h>

#include "atomic_file.h"

namespace vestrel {

const char* UpdateScriptName() {
    return "Update.sh";
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

// The script finds this folder's launcher by its executable's path, which also covers a
// launcher started twice; the process id is not needed.
std::filesystem::path WriteUpdateBatch(const std::filesystem::path& appDir, const std::string& name,
                                       unsigned long /*processId*/) {
    std::error_code ignored;
    const bool newExists = std::filesystem::is_regular_file(appDir / (name + ".New"), ignored);
    const auto script = appDir / UpdateScriptName();
    WriteFileAtomically(script, UpdateShellScriptText(name, newExists), 0755);
    return script;
}

}  // namespace vestrel
