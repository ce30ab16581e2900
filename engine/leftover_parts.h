// Downloads that a run could not complete are kept beside their files (see PartNameOf) for the
// next run to continue. When that file turns out up to date instead, its part is of no more use
// and goes. Each folder is looked through once per run, the first time an up-to-date file of it
// comes up, so a run over thousands of up-to-date files pays one listing per folder, not a
// file-system call per file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vestrel {

class LeftoverParts {
public:
    // root: the game folder; nothing outside it is removed.
    explicit LeftoverParts(std::filesystem::path root);

    // The file at the list's path (relative to the game folder) is up to date: a part kept
    // for it, under its name in any letter case, is removed.
    void RemoveFor(const std::string& listPath);

private:
    // The names of the parts in the folder, listed the first time it is asked for.
    std::vector<std::string>& PartsIn(const std::string& folder);

    std::filesystem::path m_root;
    // Folders as the list spells them, relative to the root: the names of the parts in each.
    std::map<std::string, std::vector<std::string>> m_parts;
};

}  // namespace vestrel
