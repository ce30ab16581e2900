// What a run asks the servers for an entry, shared by the run and by the downloads begun while
// its list still arrives (ListHeadStart): they must ask alike, so that the run can take over a
// download begun ahead of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download_pool.h"
#include "update_list.h"

namespace vestrel {

// How far a run looks ahead of the entry it handles: the downloads of the files ahead start
// early, so the network never waits for one file's round trip, the disk or the decoder. Bounded
// in entries and in listed bytes, since unfinished bodies take disk space.
inline constexpr std::size_t kAheadEntries = 64;
inline constexpr std::uint64_t kAheadBytes = std::uint64_t{64} << 20;

// The list's size field as a byte count (the look-ahead's budget, the size the check expects
// of the file); nothing when it is no number: the run ends at that entry before fetching
// anything for it, and so does the look-ahead.
std::optional<std::uint64_t> BudgetSize(const std::string& size);

// Where a run's downloads come from: the update address in use, then the others (mirrors of
// the same directory) in order; a download that fails for want of a server moves on to the
// same file there.
struct UpdateSources {
    std::string updatesUrl;
    std::vector<std::string> mirrors{};
    // Addresses carry their entry's CRC (see VersionedAddress).
    bool versioned = true;
};

// A download's address at the address in use, and its options naming the same file at the
// mirrors.
struct EntryRequest {
    std::string url;
    DownloadOptions options;
};

// The request for what addressAt makes of an update address (the entry's archive, a patch),
// asking for the version the entry's CRC names: what it brings changes with the entry.
template <class AddressAt>
EntryRequest RequestAtEverySource(const UpdateSources& sources, std::string_view crc,
                                  const AddressAt& addressAt) {
    EntryRequest request{
        .url = VersionedAddress(addressAt(sources.updatesUrl), crc, sources.versioned),
        .options = {}};
    for (const std::string& mirror : sources.mirrors) {
        request.options.otherAddresses.push_back(
            VersionedAddress(addressAt(mirror), crc, sources.versioned));
    }
    return request;
}

// The request for an entry's archive.
EntryRequest ArchiveRequest(const UpdateSources& sources, const ListEntry& entry);

// The name an archive's download goes under beside its file ("<file>.utmp").
std::filesystem::path ArchiveDownloadName(const std::filesystem::path& localFile);

// Makes the folders that downloads go to, each once, and only inside the game folder, never
// beyond a link that leads out. One that cannot be made shows up as the failure of the download
// and of the extraction, which need it; one that goes meanwhile fails the download.
class DownloadFolders {
public:
    explicit DownloadFolders(std::filesystem::path root) : m_root(std::move(root)) {}
    void Make(const std::filesystem::path& folder);

private:
    std::filesystem::path m_root;
    std::set<std::filesystem::path> m_made;
};

}  // namespace vestrel
