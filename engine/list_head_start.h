// Downloads begun while an unsigned list still arrives. A first start, or a release that adds
// files, would otherwise wait for the whole list before its first download: a list of thousands
// of entries takes several round trips of TCP's slow start on a distant link, while its first
// entries arrive with the first of them. The head start looks at the entries as their lines
// arrive, as far as the run will look ahead once it starts, and begins the archive downloads of
// the files that are missing from the game folder, asking as the run will ask; the run takes
// them over (DownloadPool::Adopt). A file that is there is left to the run, which compares it
// and may patch it. A signed list is never used before its signature is checked, so it gets
// no head start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "download_pool.h"
#include "entry_download.h"
#include "leftover_parts.h"

namespace vestrel {

class ListHeadStart {
public:
    // downloads: the pool the run will take. kind: the entries the run will take ('c' at the
    // start, 'n' for a check). listAddress: the list's own, whose connections are opened ahead
    // (DownloadPool::Preconnect) once a file is left to the run, for the downloads it may
    // start itself.
    ListHeadStart(DownloadPool& downloads, std::filesystem::path appDir, UpdateSources sources,
                  char kind, std::string listAddress);

    // An attempt at the list's body begins: its pieces start over. On the downloading thread,
    // like Take.
    void Restart() noexcept;
    // The next piece of the body.
    void Take(std::string_view piece) noexcept;

    // Downloads begun, over every attempt.
    std::size_t Begun() const { return m_begun; }

private:
    // Looks at the entries of the body's whole lines so far.
    void Look();
    // Begins the download of an entry's archive if its file is missing; false when its file is
    // there, for the run to compare.
    bool BeginIfMissing(const ListEntry& entry, std::uint64_t budget);

    DownloadPool& m_downloads;
    const std::filesystem::path m_appDir;
    const UpdateSources m_sources;
    const char m_kind;
    const std::string m_listAddress;
    LeftoverParts m_leftovers;
    DownloadFolders m_folders;
    std::string m_body;        // the current attempt's body, as far as it is looked at
    std::size_t m_looked = 0;  // bytes of m_body whose lines were looked at
    int m_looks = 0;           // looks so far, over every attempt
    bool m_done = false;       // as far as the run looks ahead, or the body too long
    bool m_preconnected = false;
    std::set<std::int64_t> m_seen;  // entry numbers looked at, over every attempt
    std::size_t m_positions = 0;    // entries of the run's look-ahead looked at
    std::uint64_t m_bytesAhead = 0;
    std::size_t m_begun = 0;
};

}  // namespace vestrel
