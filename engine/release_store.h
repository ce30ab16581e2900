// The highest release number a player has accepted from each update address, so that a server
// cannot hand an older signed list back (and with it older, perhaps flawed, files). Kept in the
// user's launcher data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vestrel {

class ReleaseStore {
public:
    virtual ~ReleaseStore() = default;
    virtual std::optional<std::uint64_t> Highest(const std::string& address) = 0;
    // Records release as accepted from address when it is higher than what was kept.
    virtual void Accept(const std::string& address, std::uint64_t release) = 0;
};

// The store in a profile file (the user's own: UserReleaseFile() by default). Addresses are
// kept as their SHA-256, which any address text can be named by. A file that cannot be written
// keeps nothing: the launcher goes on, only without the guard for later starts.
class FileReleaseStore final : public ReleaseStore {
public:
    explicit FileReleaseStore(std::filesystem::path file);
    std::optional<std::uint64_t> Highest(const std::string& address) override;
    void Accept(const std::string& address, std::uint64_t release) override;

private:
    std::filesystem::path m_file;
};

// "releases.ini" in the user's launcher data folder (UserDataFolder).
std::filesystem::path UserReleaseFile();

}  // namespace vestrel
