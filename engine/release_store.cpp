// The accepted release numbers in a profile file: see release_store.h.
#include "release_store.h"

#include <charconv>
#include <system_error>

#include "paths.h"
#include "profile.h"
#include "sha256.h"

namespace vestrel {
namespace {

constexpr const char* kSection = "releases";

std::string KeyOf(const std::string& address) {
    return ToHex(Sha256Of(address));
}

}  // namespace

FileReleaseStore::FileReleaseStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::optional<std::uint64_t> FileReleaseStore::Highest(const std::string& address) {
    const std::string text = ProfileFile::Load(m_file).ReadString(kSection, KeyOf(address), "");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void FileReleaseStore::Accept(const std::string& address, std::uint64_t release) {
    if (const auto highest = Highest(address); highest && *highest >= release) {
        return;
    }
    try {
        std::error_code ignored;
        std::filesystem::create_directories(m_file.parent_path(), ignored);
        WriteProfileString(m_file, kSection, KeyOf(address), std::to_string(release));
    } catch (...) {
        // Without the store the launcher still checks every signature; it only cannot tell an
        // older release at the next start.
    }
}

std::filesystem::path UserReleaseFile() {
    return UserDataFolder() / "releases.ini";
}

}  // namespace vestrel
