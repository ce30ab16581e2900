// The patches an update list offers. Launchers that apply patches read them from a section
// "patches" that others never look at: for an entry "Fn" of section "files", the key "Fn" there
// holds the size and SHA-256 of the file the entry wants, and one patch per base the publisher
// kept, each named by the CRC-32 of the file it applies to:
//
//     F7=1048576|<sha256 of the new file>|<base crc>:<patch size>:<patch sha256>|...
//
// The launcher's own executable may have patches too, under the key "IAM". A patch lies beside
// the file's archive at "<path>.<base crc>-<first 16 digits of its
// SHA-256>.vpatch": the name changes with its bytes, so an address never names other bytes.
// The list's signature covers the section as it covers every byte of the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sha256.h"

namespace vestrel {

inline constexpr std::string_view kPatchSection = "patches";

class ProfileFile;

struct PatchOffer {
    std::string baseCrc;  // the CRC text of the file the patch applies to
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

// What the entry's file must be once patched, and the patches that make it.
struct FilePatches {
    std::uint64_t fileSize = 0;
    Sha256Digest fileSha256{};
    std::vector<PatchOffer> offers;

    // The patch from the file whose CRC text is baseCrc; null when none is offered.
    const PatchOffer* From(std::string_view baseCrc) const;
};

std::string FilePatchesText(const FilePatches& patches);
// Nothing when the value does not parse: a launcher then fetches the archive, as it would
// without the section.
std::optional<FilePatches> ParseFilePatches(std::string_view text);

// updatesUrl + the file's path with "/" separators + "." + base crc + "-" + the first 16 hex
// digits of the patch's SHA-256 + ".vpatch".
std::string PatchAddress(std::string_view updatesUrl, std::string_view listPath,
                         const PatchOffer& offer);
// The same name relative to the update folder, "/" between folders.
std::string PatchRelativePath(std::string_view relativePath, const PatchOffer& offer);

// The patches of a list's entries, by the entry's exact text, gathered from the parsed list at
// the first look-up.
class PatchIndex {
public:
    explicit PatchIndex(std::shared_ptr<const ProfileFile> list) : m_list(std::move(list)) {}
    // The list's bytes, parsed now (a signed list's, as its signature vouched for them).
    static std::shared_ptr<const PatchIndex> OfBytes(std::string_view bytes);
    // The list read from file now (a missing file offers nothing).
    static std::shared_ptr<const PatchIndex> OfFile(const std::filesystem::path& file);
    PatchIndex(const PatchIndex&) = delete;
    PatchIndex& operator=(const PatchIndex&) = delete;

    // Null when the list offers no patches for the entry. Safe to call from several threads.
    const FilePatches* Find(const std::string& entry) const;
    // The same for the self entry (key "IAM" of section "self", and of section "patches").
    const FilePatches* FindSelf(const std::string& selfEntry) const;

private:
    void Build() const;

    const std::shared_ptr<const ProfileFile> m_list;
    mutable std::once_flag m_built;
    mutable std::unordered_map<std::string, FilePatches> m_patches;
    mutable std::optional<std::pair<std::string, FilePatches>> m_self;
};

}  // namespace vestrel
