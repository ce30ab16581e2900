// The accepted release numbers in a profile file: see release_store.h.
#include "release_store.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "errors.h"
#include "paths.h"
#include "profile.h"
#include "sha256.h"
#include "utf16.h"
#include "whole_file.h"

namespace vestrel {
namespace {

constexpr const char* kSection = "releases";
// A line per channel a player ever accepted: no honest record comes near this.
constexpr std::size_t kMaxRecordSize = 1 << 20;

std::string KeyOf(const std::string& name) {
    return ToHex(Sha256Of(name));
}

}  // namespace

std::string ReleaseIdentity(const PublicKey& key, std::string_view channel) {
    return "key " + PublicKeyLine(key) + " channel " + std::string(channel);
}

FileReleaseStore::FileReleaseStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::optional<std::uint64_t> FileReleaseStore::Highest(const std::string& name) {
    // A missing file is a player who accepted nothing yet; one that is there but cannot be read
    // would switch the guard off unseen.
    FileBytes bytes;
    if (const int error = ReadWholeFile(m_file, kMaxRecordSize, bytes);
        error == ENOENT || error == ENOTDIR) {
        return std::nullopt;
    } else if (error != 0) {
        throw IoError("cannot read " + Utf8FromPath(m_file) + ": " + std::strerror(error), error);
    }
    const std::string text =
        ProfileFile::FromBytes(bytes.View()).ReadString(kSection, KeyOf(name), "");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void FileReleaseStore::Accept(const std::string& name, std::uint64_t release) {
    if (const auto highest = Highest(name); highest && *highest >= release) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    WriteProfileString(m_file, kSection, KeyOf(name), std::to_string(release));
}

std::filesystem::path UserReleaseFile() {
    return UserDataFolder() / "releases.ini";
}

}  // namespace vestrel
