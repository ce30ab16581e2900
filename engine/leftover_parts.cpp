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

// Whether text ends in ending (ASCII, lower case) without regard to ASCII letter case, for
// either width of the system's path characters.
template <class Char>
bool EndsInNoCase(const std::basic_string<Char>& text, std::string_view ending) {
    if (text.size() <= ending.size()) {
        return false;
    }
    const std::size_t start = text.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i) {
        Char c = text[start + i];
        if (c >= Char('A') && c <= Char('Z')) {
            c = static_cast<Char>(c - Char('A') + Char('a'));
        }
        if (c != static_cast<Char>(ending[i])) {
            return false;
        }
    }
    return true;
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
    std::error_code error;
    for (std::filesystem::directory_iterator entry(ResolveRelative(m_root, folder), error), end;
         !error && entry != end; entry.increment(error)) {
        // Looked at in the system's own spelling: most folders hold thousands of names and
        // none of these.
        const auto& path = entry->path().native();
        if (EndsInNoCase(path, kPartEnding) || EndsInNoCase(path, kDownloadEnding)) {
            names.push_back(Utf8FromPath(entry->path().filename()));
        }
    }
    return names;
}

}  // namespace vestrel
