// Downloads begun while an unsigned list still arrives: see list_head_start.h.
#include "list_head_start.h"

#include <system_error>
#include <vector>

#include "paths.h"
#include "profile.h"
#include "update_list.h"

namespace vestrel {

namespace {

// The first entries come with the list's first bytes; past this much the head start has seen
// what it needs, or the list is not one it can make sense of early.
constexpr std::size_t kLookLimit = 256 * 1024;
// Each look reads the body from its start: a server that sends the list a few bytes at a time
// gets this many looks, not one per piece.
constexpr int kMostLooks = 32;

bool NothingAt(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::symlink_status(file, error).type() ==
           std::filesystem::file_type::not_found;
}

}  // namespace

ListHeadStart::ListHeadStart(DownloadPool& downloads, std::filesystem::path appDir,
                             UpdateSources sources, char kind, std::string listAddress)
    : m_downloads(downloads),
      m_appDir(std::move(appDir)),
      m_sources(std::move(sources)),
      m_kind(kind),
      m_listAddress(std::move(listAddress)),
      m_leftovers(m_appDir),
      m_folders(m_appDir) {}

void ListHeadStart::Restart() noexcept {
    m_body.clear();
    m_looked = 0;
}

void ListHeadStart::Take(std::string_view piece) noexcept {
    if (m_done) {
        return;
    }
    try {
        m_body.append(piece);
        Look();
        m_done = m_done || m_body.size() >= kLookLimit;
    } catch (...) {
        m_done = true;  // out of memory: the run starts every download itself
    }
}

void ListHeadStart::Look() {
    const std::size_t lines = m_body.rfind('\n') + 1;  // 0 without a whole line
    if (lines <= m_looked) {
        return;
    }
    m_looked = lines;
    m_done = ++m_looks >= kMostLooks;
    const ProfileFile list = ProfileFile::FromBytes(std::string_view(m_body).substr(0, lines));
    bool leftToTheRun = false;
    for (const NumberedEntry& numbered : FileEntries(list, m_kind)) {
        if (m_positions >= kAheadEntries || m_bytesAhead >= kAheadBytes) {
            m_done = true;
            break;
        }
        if (!m_seen.insert(numbered.number).second) {
            continue;
        }
        const std::optional<ListEntry> entry = ParseListEntry(numbered.text);
        const std::optional<std::uint64_t> budget = entry ? BudgetSize(entry->size) : std::nullopt;
        if (!budget) {
            m_done = true;  // the run ends at this entry: nothing after it is fetched
            break;
        }
        ++m_positions;
        leftToTheRun = !BeginIfMissing(*entry, *budget) || leftToTheRun;
    }
    // Connections for what the run may fetch itself, beyond those that the downloads begun
    // here open: once the run has a file to compare (and perhaps to fetch). Those downloads
    // serve the entries after the look-ahead.
    if (leftToTheRun && !m_preconnected) {
        m_preconnected = true;
        m_downloads.Preconnect(m_listAddress);
    }
}

bool ListHeadStart::BeginIfMissing(const ListEntry& entry, std::uint64_t budget) {
    const std::filesystem::path localFile = ResolveRelative(m_appDir, entry.path);
    if (!NothingAt(localFile)) {
        return false;
    }
    // A missing file's text is "0": an entry of that CRC is up to date without it.
    if (entry.crc == "0") {
        return true;
    }
    m_folders.Make(localFile.parent_path());
    const std::filesystem::path download = ArchiveDownloadName(localFile);
    m_leftovers.RemoveDownload(entry.path, download);
    EntryRequest request = ArchiveRequest(m_sources, entry);
    m_downloads.SubmitAhead(request.url, download, std::move(request.options));
    m_bytesAhead += budget;
    ++m_begun;
    return true;
}

}  // namespace vestrel
