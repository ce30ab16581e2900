// Removing the kept parts of files found up to date: see leftover_parts.h.
#include "leftover_parts.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "ascii.h"
#include "atomic_file.h"
#include "beneath.h"
#include "paths.h"
#include "transfer.h"
#include "utf16.h"

namespace vestrel {

namespace {

constexpr std::string_view kPartEnding = ".upart";
constexpr std::string_view kDownloadEnding = ".utmp";
// A part or a download killed between getting its name and its rename stands under its commit
// name (CommitNameOf): a whole file, but one no run continues or unpacks, so it goes with the
// file's other leftovers.
constexpr std::string_view kPartBeingNamed = ".upart.vestrel-new";
constexpr std::string_view kDownloadBeingNamed = ".utmp.vestrel-new";

}  // namespace

LeftoverParts::LeftoverParts(std::filesystem::path root) : m_root(std::move(root)) {}

void LeftoverParts::RemoveFor(const std::string& listPath) {
    const std::string spelled = SpelledRelative(listPath);
    const auto slash = spelled.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : spelled.substr(0, slash);
    std::vector<std::string>& names = NamesIn(folder);
    if (names.empty()) {
        return;
    }
    // The part is named after the download ("<file>.utmp" gives "<file>.upart"), which is named
    // after the file as the disk spells it: hence no regard to letter case.
    const std::string file = spelled.substr(slash + 1);
    const std::string download = file + std::string(kDownloadEnding);
    const std::string part = Utf8FromPath(PartNameOf(PathFromUtf8(download)));
    // A patch's download is kept as a part of its own ("<file>.vpatch.upart").
    const std::string patchPart =
        Utf8FromPath(PartNameOf(PathFromUtf8(file + std::string(kPatchDownloadEnding))));
    // A whole download kept beside it (an archive an earlier run could not unpack, kept to be
    // looked at) is of no more use either: the next fetch would remove it, and none may come.
    RemoveListed(folder, names,
                 {part, CommitNameOf(part), download, CommitNameOf(download), patchPart,
                  CommitNameOf(patchPart)});
}

void LeftoverParts::RemoveListed(const std::string& folder, std::vector<std::string>& names,
                                 std::initializer_list<std::string> leftovers) {
    for (auto listed = names.begin(); listed != names.end();) {
        const bool match = std::any_of(leftovers.begin(), leftovers.end(), [&](const auto& name) {
            return EqualNoCaseAscii(*listed, name);
        });
        if (match) {
            RemoveFileBeneath(m_root, ResolveRelative(m_root, folder) / PathFromUtf8(*listed));
            listed = names.erase(listed);
        } else {
            ++listed;
        }
    }
}

void LeftoverParts::RemoveDownload(const std::string& listPath,
                                   const std::filesystem::path& download) {
    const std::string spelled = SpelledRelative(listPath);
    const auto slash = spelled.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : spelled.substr(0, slash);
    std::vector<std::string>& names = NamesIn(folder);
    const std::string name = Utf8FromPath(download.filename());
    const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& listed) {
        return EqualNoCaseAscii(listed, name);
    });
    if (found != names.end()) {
        RemoveFileBeneath(m_root, download);
        names.erase(found);
    }
    // Half-named files of the last run's download and of its part: the part kept whole (under
    // its own name) is continued; one that never got its name is of no use.
    const std::string part = Utf8FromPath(PartNameOf(PathFromUtf8(name)));
    RemoveListed(folder, names, {CommitNameOf(name), CommitNameOf(part)});
}

std::vector<std::string>& LeftoverParts::NamesIn(const std::string& folder) {
    const auto known = m_parts.find(folder);  // listed once per run
    if (known != m_parts.end()) {
        return known->second;
    }
    std::vector<std::string>& names = m_parts[folder];
    names = NamesEndingIn(ResolveRelative(m_root, folder),
                          {kPartEnding, kDownloadEnding, kPartBeingNamed, kDownloadBeingNamed});
    return names;
}

}  // namespace vestrel
