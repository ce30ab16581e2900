// Program folder and case-insensitive resolution of relative paths on POSIX systems.
#include "paths.h"

#include "ascii.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vestrel {
namespace {

namespace fs = std::filesystem;

fs::path ExecutablePath() {
    fs::path exe = fs::read_symlink("/proc/self/exe");
    // After the self-update has renamed the running executable away, the kernel marks the old
    // path; the program still lives in that folder under that name.
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string text = exe.string();
    std::error_code ignored;
    if (text.ends_with(kDeleted) && !fs::exists(exe, ignored)) {
        exe = text.substr(0, text.size() - kDeleted.size());
    }
    return exe;
}

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

// The entry of folder whose name matches name without regard to ASCII letter case, the first
// in byte order when several do; empty when none does or the folder cannot be read. The names
// are compared as the system gives them: a run that brings many new files into one folder
// looks each of them up here, reading the folder each time, and making a path of every entry
// took most of such a run's processor time.
std::string FindNoCase(const fs::path& folder, std::string_view name) {
    std::string best;
    const std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
    if (!listing) {
        return best;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") {
            continue;
        }
        if (EqualNoCaseAscii(candidate, name) && (best.empty() || candidate < best)) {
            best = candidate;
        }
    }
    return best;
}

// Whether name ends in ending (ASCII, lower case) without regard to ASCII letter case.
bool EndsInNoCase(std::string_view name, std::string_view ending) {
    return name.size() > ending.size() &&
           EqualNoCaseAscii(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

std::vector<std::string> NamesEndingIn(const fs::path& folder,
                                       std::initializer_list<std::string_view> endings) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
    if (!listing) {
        return names;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        if (std::any_of(endings.begin(), endings.end(),
                        [&](std::string_view ending) { return EndsInNoCase(name, ending); })) {
            names.emplace_back(name);
        }
    }
    return names;
}

fs::path ProgramFolder() {
    return ExecutablePath().parent_path();
}

std::string ExecutableName() {
    return ExecutablePath().filename().string();
}

fs::path ResolveRelative(const fs::path& base, std::string_view relative) {
    // Nearly always the list's spelling exists as it stands: one look-up of the whole path
    // then settles it, where walking the components costs one per component. When the whole
    // path is found, every component is, so the walk below would keep them all.
    {
        const std::string spelled = SpelledRelative(relative);
        if (spelled.empty()) {
            return base;
        }
        fs::path exact = base / spelled;
        std::error_code error;
        if (fs::symlink_status(exact, error).type() != fs::file_type::not_found) {
            return exact;
        }
    }
    fs::path result = base;
    bool matching = true;  // once a component is missing, nothing below it can exist
    for (;;) {
        const auto at = relative.find_first_of("\\/");
        const std::string_view component = relative.substr(0, at);
        if (!component.empty()) {
            fs::path exact = result / component;
            std::error_code error;
            if (matching && fs::symlink_status(exact, error).type() == fs::file_type::not_found) {
                const std::string found = FindNoCase(result, component);
                if (found.empty()) {
                    matching = false;
                } else {
                    exact = result / found;
                }
            }
            result = std::move(exact);
        }
        if (at == std::string_view::npos) {
            return result;
        }
        relative = relative.substr(at + 1);
    }
}

fs::path UserDataFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path folder;
    if (config != nullptr && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = fs::path(home != nullptr ? home : "/") / ".config";
    }
    return folder / "vestrel";
}

}  // namespace vestrel
