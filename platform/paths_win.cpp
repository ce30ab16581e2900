// Program folder and relative paths on Windows, whose file systems match names without regard
// to letter case themselves: see paths.h.
#include <vector>

#include "paths.h"
#include "windows_support.h"

#include <shlobj.h>

namespace vestrel {
namespace {

namespace fs = std::filesystem;

fs::path ExecutablePath() {
    // The path may be longer than MAX_PATH; the buffer grows until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return fs::path(std::wstring(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

fs::path ProgramFolder() {
    return ExecutablePath().parent_path();
}

std::string ExecutableName() {
    return Utf8FromPath(ExecutablePath().filename());
}

fs::path ResolveRelative(const fs::path& base, std::string_view relative) {
    // The system finds "System" for "system" itself. Components keep the list's spelling;
    // both separators are Windows separators, empty components are dropped.
    fs::path result = base;
    for (;;) {
        const auto at = relative.find_first_of("\\/");
        const std::string_view component = relative.substr(0, at);
        if (!component.empty()) {
            result /= PathFromUtf8(component);
        }
        if (at == std::string_view::npos) {
            return result;
        }
        relative = relative.substr(at + 1);
    }
}

fs::path UserDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    // The roaming application data folder, where a player's settings follow the player.
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
        return ProgramFolder() / "Vestrel";  // a profile without one: beside the launcher
    }
    return fs::path(folder) / "Vestrel";
}

}  // namespace vestrel
