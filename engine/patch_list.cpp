// The patches an update list offers: see patch_list.h.
#include "patch_list.h"

#include <charconv>

#include "profile.h"
#include "update_list.h"

namespace vestrel {
namespace {

constexpr std::size_t kNameDigits = 16;

// A CRC text as the launcher writes one: decimal, no sign, no leading zero, within 32 bits.
bool IsCrcText(std::string_view text) {
    const auto value = ParseUnsignedDecimal(text);
    return value && *value <= 0xFFFFFFFFu && (text.size() == 1 || text.front() != '0');
}

std::optional<PatchOffer> ParseOffer(std::string_view text) {
    const auto first = text.find(':');
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    PatchOffer offer;
    offer.baseCrc = std::string(text.substr(0, first));
    const auto size = ParseUnsignedDecimal(text.substr(first + 1, second - first - 1));
    if (!IsCrcText(offer.baseCrc) || !size || *size == 0 ||
        !Sha256FromHex(text.substr(second + 1), offer.sha256)) {
        return std::nullopt;
    }
    offer.size = *size;
    return offer;
}

}  // namespace

const PatchOffer* FilePatches::From(std::string_view baseCrc) const {
    for (const PatchOffer& offer : offers) {
        if (offer.baseCrc == baseCrc) {
            return &offer;
        }
    }
    return nullptr;
}

std::string FilePatchesText(const FilePatches& patches) {
    std::string text = std::to_string(patches.fileSize) + "|" + ToHex(patches.fileSha256);
    for (const PatchOffer& offer : patches.offers) {
        text += "|" + offer.baseCrc + ":" + std::to_string(offer.size) + ":" + ToHex(offer.sha256);
    }
    return text;
}

std::optional<FilePatches> ParseFilePatches(std::string_view text) {
    // Taken apart from the front: the fields have a fixed order, and none may be empty.
    std::vector<std::string_view> fields;
    for (;;) {
        const auto bar = text.find('|');
        fields.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos) {
            break;
        }
        text.remove_prefix(bar + 1);
    }
    if (fields.size() < 2) {
        return std::nullopt;
    }
    FilePatches patches;
    const auto size = ParseUnsignedDecimal(fields[0]);
    if (!size || !Sha256FromHex(fields[1], patches.fileSha256)) {
        return std::nullopt;
    }
    patches.fileSize = *size;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        auto offer = ParseOffer(fields[i]);
        if (!offer) {
            return std::nullopt;
        }
        patches.offers.push_back(std::move(*offer));
    }
    return patches;
}

std::string PatchRelativePath(std::string_view relativePath, const PatchOffer& offer) {
    return ReplaceAll(relativePath, "\\", "/") + "." + offer.baseCrc + "-" +
           ToHex(offer.sha256).substr(0, kNameDigits) + ".vpatch";
}

std::string PatchAddress(std::string_view updatesUrl, std::string_view listPath,
                         const PatchOffer& offer) {
    return std::string(updatesUrl) + PatchRelativePath(listPath, offer);
}

std::shared_ptr<const PatchIndex> PatchIndex::OfBytes(std::string_view bytes) {
    return std::make_shared<PatchIndex>(
        std::make_shared<const ProfileFile>(ProfileFile::FromBytes(bytes)));
}

std::shared_ptr<const PatchIndex> PatchIndex::OfFile(const std::filesystem::path& file) {
    return std::make_shared<PatchIndex>(
        std::make_shared<const ProfileFile>(ProfileFile::Load(file)));
}

void PatchIndex::Build() const {
    const ProfileFile& list = *m_list;
    const std::string self = list.ReadString("self", "IAM", "");
    if (auto patches = ParseFilePatches(list.ReadString(kPatchSection, "IAM", ""));
        patches && !self.empty() && !patches->offers.empty()) {
        m_self.emplace(self, std::move(*patches));
    }
    const std::int32_t count = list.ReadInteger("files", "fcount", 0);
    if (count <= 0) {
        return;
    }
    const auto patches = NumberedEntries(list, kPatchSection, count);
    if (patches.empty()) {
        return;
    }
    for (const auto& [n, entry] : NumberedEntries(list, "files", count)) {
        const auto found = patches.find(n);
        if (found == patches.end() || entry.empty()) {
            continue;
        }
        auto parsed = ParseFilePatches(found->second);
        if (!parsed) {
            continue;
        }
        // Two entries of the same text that offer different patches get none.
        if (const auto [at, added] = m_patches.emplace(entry, *parsed);
            !added && FilePatchesText(at->second) != FilePatchesText(*parsed)) {
            at->second.offers.clear();
        }
    }
}

const FilePatches* PatchIndex::FindSelf(const std::string& selfEntry) const {
    std::call_once(m_built, [this] { Build(); });
    return m_self && m_self->first == selfEntry ? &m_self->second : nullptr;
}

const FilePatches* PatchIndex::Find(const std::string& entry) const {
    std::call_once(m_built, [this] { Build(); });
    const auto found = m_patches.find(entry);
    return found != m_patches.end() && !found->second.offers.empty() ? &found->second : nullptr;
}

}  // namespace vestrel
