// The last list (and signature) fetched from each update address, kept in the user's launcher
// data folder with the validators its server named, so that the next start asks for it only on
// condition that it changed (If-None-Match, If-Modified-Since) and uses the kept copy on a 304.
// Whatever the copy is used for is checked again as if it had just arrived: a copy is only
// what the server said last time, never trusted for having been kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vestrel {

struct KeptAnswer {
    std::string etag;          // the answer's ETag, as the server wrote it (weak ones too)
    std::string lastModified;  // its Last-Modified
    std::string body;
};

class KeptAnswers {
public:
    // folder: where the copies live (created when the first is kept); empty: nothing is kept.
    // maxBody: the longest body kept or read back.
    KeptAnswers(std::filesystem::path folder, std::size_t maxBody);

    // The copy kept for address; nothing when none is kept, or it cannot be read whole.
    std::optional<KeptAnswer> Find(const std::string& address) const noexcept;
    // Keeps answer for address in place of what was kept. An answer without a validator is
    // not kept (there is nothing to ask with), and what was kept goes. A copy that cannot be
    // written is merely not kept: the next start fetches the whole list.
    void Keep(const std::string& address, const KeptAnswer& answer) const noexcept;
    void Forget(const std::string& address) const noexcept;

private:
    std::filesystem::path FileOf(const std::string& address) const;

    std::filesystem::path m_folder;
    std::size_t m_maxBody;
};

// "lists" in the user's launcher data folder (UserDataFolder).
std::filesystem::path UserKeptListsFolder();

}  // namespace vestrel
