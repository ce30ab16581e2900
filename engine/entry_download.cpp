// What a run asks the servers for an entry: see entry_download.h.
#include "entry_download.h"

#include <algorithm>

#include "beneath.h"
#include "errors.h"

namespace vestrel {

std::optional<std::uint64_t> BudgetSize(const std::string& size) {
    try {
        return static_cast<std::uint64_t>(std::max(0, ParseListSize(size)));
    } catch (...) {
        return std::nullopt;
    }
}

EntryRequest ArchiveRequest(const UpdateSources& sources, const ListEntry& entry) {
    return RequestAtEverySource(sources, entry.crc, [&](const std::string& updatesUrl) {
        return ArchiveAddress(updatesUrl, entry.path);
    });
}

std::filesystem::path ArchiveDownloadName(const std::filesystem::path& localFile) {
    std::filesystem::path download = localFile;
    download += ".utmp";
    return download;
}

void DownloadFolders::Make(const std::filesystem::path& folder) {
    if (!m_made.insert(folder).second) {
        return;
    }
    try {
        OpenFolderBeneath(m_root, folder, true);
    } catch (const IoError&) {
        // Left to the download and the extraction to report.
    }
}

}  // namespace vestrel
