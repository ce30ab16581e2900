// What earlier runs left beside the files of the game folder. Downloads that a run could not
// complete are kept (see PartNameOf) for the next run to continue; when that file turns out up
// to date instead, its part is of no more use and goes. A complete download (".utmp") that a
// killed or failed run left is removed before the file is fetched again, or when the file is
// found up to date. Each folder is looked
// through once per run, the first time one of its files comes up, so a run over thousands of
// files pays one listing per folder, not file-system calls per file to look for what is
// seldom there. (Within the run, such files appear only by its own doing.)
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

// The name a patch's download goes under beside its file: its body never takes it, but a part
// kept for a later run is named after it ("<file>.vpatch.upart").
inline constexpr std::string_view kPatchDownloadEnding = ".vpatch.utmp";

class LeftoverParts {
public:
    // root: the game folder; nothing outside it is removed.
    explicit LeftoverParts(std::filesystem::path root);

    // The file at the list's path (relative to the game folder) is up to date: a part kept
    // for its archive or its patch, or a whole download of its archive that an earlier run
    // left, under its name in any letter case, is removed.
    void RemoveFor(const std::string& listPath);
    // The file at the list's path is about to be fetched: an earlier download of it, at
    // download, is removed if the folder holds one.
    void RemoveDownload(const std::string& listPath, const std::filesystem::path& download);

private:
    // The names of the parts and downloads in the folder, listed the first time it is asked
    // for.
    std::vector<std::string>& NamesIn(const std::string& folder);
    // Removes those of names (the folder's, as NamesIn lists them) that are one of leftovers,
    // without regard to ASCII letter case.
    void RemoveListed(const std::string& folder, std::vector<std::string>& names,
                      std::initializer_list<std::string> leftovers);

    std::filesystem::path m_root;
    // Folders as the list spells them, relative to the root: the names of what is left in each.
    std::map<std::string, std::vector<std::string>> m_parts;
};

}  // namespace vestrel
