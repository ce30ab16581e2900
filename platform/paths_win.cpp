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

// Whether name ends in ending (ASCII, lower case) without regard to ASCII letter case.
bool EndsInNoCase(std::wstring_view name, std::string_view ending) {
    if (name.size() <= ending.size()) {
        return false;
    }
    const std::size_t start = name.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i) {
        wchar_t c = name[start + i];
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        if (c != static_cast<wchar_t>(ending[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> NamesEndingIn(const fs::path& folder,
                                       std::initializer_list<std::string_view> endings) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const std::wstring pattern = (folder / L"*").wstring();
    // Basic information (no short names) fetched in large batches.
    HANDLE listing = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring_view name(found.cFileName);
        for (const std::string_view ending : endings) {
            if (EndsInNoCase(name, ending)) {
                names.push_back(Utf8(name));
                break;
            }
        }
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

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
