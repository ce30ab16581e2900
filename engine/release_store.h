// The highest release number a player has accepted for each signed channel, so that a server
// or a mirror cannot hand an older signed list back (and with it older, perhaps flawed, files).
// A channel is known by the key that signs it and the channel name its lists carry, never by
// the address it is fetched from: moving the update directory keeps the floor. Kept in the
// user's launcher data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "minisign.h"

namespace vestrel {

// The name a channel's floor is kept under: its signing key and its channel name.
std::string ReleaseIdentity(const PublicKey& key, std::string_view channel);

class ReleaseStore {
public:
    virtual ~ReleaseStore() = default;
    // Throws IoError when the record exists but cannot be read.
    virtual std::optional<std::uint64_t> Highest(const std::string& name) = 0;
    // Records release as accepted under name when it is higher than what was kept. Throws
    // IoError when it cannot be recorded.
    virtual void Accept(const std::string& name, std::uint64_t release) = 0;
};

// The store in a profile file (the user's own: UserReleaseFile() by default). Names are kept as
// their SHA-256, which any text can be named by. Launchers before channels kept their floors
// under the update address's text; those are read by the caller for a channel not yet seen.
class FileReleaseStore final : public ReleaseStore {
public:
    explicit FileReleaseStore(std::filesystem::path file);
    std::optional<std::uint64_t> Highest(const std::string& name) override;
    void Accept(const std::string& name, std::uint64_t release) override;

private:
    std::filesystem::path m_file;
};

// "releases.ini" in the user's launcher data folder (UserDataFolder).
std::filesystem::path UserReleaseFile();

}  // namespace vestrel
