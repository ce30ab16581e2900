// The signed part of an update list and the check of a fetched list against a public key.
//
// A signed list carries, in a section "signed" that launchers without a key never read, for
// every "F" entry and for the self entry the archive's exact size, its SHA-256 and the size of
// the file it holds, under the same key name ("F7=archive size|sha256|file size"), plus the
// release number ("release") and an optional expiry ("expires", UTC, "2027-01-31T00:00:00Z").
// The list's exact bytes are signed in "updates.lst.minisig".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "minisign.h"
#include "sha256.h"

namespace vestrel {

inline constexpr std::string_view kSignedSection = "signed";
inline constexpr std::string_view kSignatureSuffix = ".minisig";

// What the signature vouches for one archive.
struct SignedFile {
    std::uint64_t archiveSize = 0;
    Sha256Digest sha256{};
    std::uint64_t fileSize = 0;  // the file the archive holds, unpacked
};

// The "Fn=..." / "IAM=..." value of the signed section.
std::string SignedFileText(const SignedFile& file);
std::optional<SignedFile> ParseSignedFile(std::string_view text);

// "2027-01-31T00:00:00Z" and back (seconds since 1970, UTC). A date alone means its midnight.
std::string UtcText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcText(std::string_view text);

class SignedList {
public:
    // Reads the signed section of a list's bytes: nothing when it is missing or malformed (no
    // release number, an entry without its signed line, a line that does not parse).
    static std::optional<SignedList> Read(std::string_view listBytes);

    std::uint64_t Release() const { return m_release; }
    std::optional<std::int64_t> Expires() const { return m_expires; }
    // The signed facts of an entry text of section "files" (or of the self entry), by the
    // entry's exact text; nothing for a text the list does not hold.
    const SignedFile* FindFile(const std::string& entry) const;
    const SignedFile* FindSelf(const std::string& selfEntry) const;

private:
    std::uint64_t m_release = 0;
    std::optional<std::int64_t> m_expires;
    std::unordered_map<std::string, SignedFile> m_files;
    std::optional<std::pair<std::string, SignedFile>> m_self;
};

// Why a list was refused.
// NoValidKey: the launcher's own key setting is no public key, so nothing can be trusted.
enum class ListRefusal { None, NotSigned, OtherKey, Damaged, Older, Expired, NoValidKey };

struct ListVerdict {
    ListRefusal refusal = ListRefusal::NotSigned;
    std::shared_ptr<const SignedList> list;  // set when accepted
};

// Checks a fetched list: its signature (nothing: none could be fetched) by key, its signed
// section, its release against the highest one accepted before from the same address, its
// expiry against now (seconds since 1970).
ListVerdict CheckSignedList(const PublicKey& key, std::string_view listBytes,
                            const std::optional<std::string>& signatureText,
                            std::optional<std::uint64_t> highestAccepted, std::int64_t now);

// The message shown for a refusal: names why, and that the game can still be started.
std::string RefusalMessage(ListRefusal refusal, const std::string& listAddress);
inline constexpr const char* kRefusedStatus = "ERROR: Update refused";

}  // namespace vestrel
