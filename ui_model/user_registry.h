// The one per-user registry value the launcher writes: the browser emulation mode under the
// launcher's name. Windows keeps it in HKEY_CURRENT_USER; elsewhere "registry.ini" in the user's
// launcher data folder (UserDataFolder) stands in for it. Written, never read; failures are silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vestrel {

inline constexpr const char* kBrowserEmulationKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr std::uint32_t kBrowserEmulationValue = 11001;

// Sets a DWORD value under HKEY_CURRENT_USER\keyPath, creating what is missing. Never throws.
void SetUserRegistryDword(const std::string& keyPath, const std::string& valueName,
                          std::uint32_t value) noexcept;

}  // namespace vestrel
