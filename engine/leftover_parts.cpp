// Removing the kept parts of files found up to date: see leftover_parts.h.
#include "leftover_parts.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "beneath.h"
#include "paths.h"
#include "transfer.h"
#include "utf16.h"

namespace vestrel {

namespace {

constexpr std::string_view kPartEnding = ".upart";
constexpr std::string_view kDownloadEnding = ".utmp";

bool SameNameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return fold(x) == fold(y);
           });
}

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
    const std::string name = Utf8FromPath(PartNameOf(PathFromUtf8(file + ".utmp")));
    const std::string patchName =
        Utf8FromPath(PartNameOf(PathFromUtf8(file + std::string(kPatchDownloadEnding))));
    for (auto part = names.begin(); part != names.end();) {
        if (SameNameNoCase(*part, name) || SameNameNoCase(*part, patchName)) {
            RemoveFileBeneath(m_root, ResolveRelative(m_root, folder) / PathFromUtf8(*part));
            part = names.erase(part);
        } else {
            ++part;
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
        return SameNameNoCase(listed, name);
    });
    if (found != names.end()) {
        RemoveFileBeneath(m_root, download);
        names.erase(found);
    }
}

std::vector<std::string>& LeftoverParts::NamesIn(const std::string& folder) {
    const auto known = m_parts.find(folder);  // listed once per run
    if (known != m_parts.end()) {
        return known->second;
    }
    std::vector<std::string>& names = m_parts[folder];
    names = NamesEndingIn(ResolveRelative(m_root, folder), {kPartEnding, kDownloadEnding});
    return names;
}

}  // namespace vestrel
