// The per-user registry value on POSIX systems, kept in a profile file: see user_registry.h.
#include "user_registry.h"

#include <cstdio>
#include <system_error>

#include "paths.h"
#include "profile.h"

namespace vestrel {

void SetUserRegistryDword(const std::string& keyPath, const std::string& valueName,
                          std::uint32_t value) noexcept {
    try {
        const auto file = UserDataFolder() / "registry.ini";
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        char text[32];
        std::snprintf(text, sizeof text, "dword:%08x", value);
        WriteProfileString(file, "HKEY_CURRENT_USER\\" + keyPath, valueName, text);
    } catch (...) {
        // The window works without the value.
    }
}

}  // namespace vestrel
