// The signed part of an update list and the check of a fetched list against a public key.
//
// A signed list carries, in a section "signed" that launchers without a key never read, for
// every "F" entry and for the self entry the archive's exact size, its SHA-256 and the size of
// the file it holds, under the same key name ("F7=archive size|sha256|file size"), plus the
// release number ("release"), an optional expiry ("expires", UTC, "2027-01-31T00:00:00Z") and
// the channel it was published for ("channel": one update directory of the operator's, such as
// one per platform; absent in lists published before channels).
// The list's exact bytes are signed in "updates.lst.minisig".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// A verified list's signed facts. Only what the start-up needs (release, expiry) is read at
// once, by a scan of the signed section; the look-up table of the entries is built at the first
// look-up, which a run makes only when a file must be fetched. So the check of a 20,000-entry
// list costs the start-up little more than hashing its bytes.
class SignedList {
public:
    // Nothing when the list has no signed section or its release or expiry does not parse.
    static std::shared_ptr<const SignedList> Read(std::string listBytes);

    SignedList(const SignedList&) = delete;
    SignedList& operator=(const SignedList&) = delete;

    std::uint64_t Release() const { return m_release; }
    // The list's exact bytes, which the signature covers.
    const std::string& Bytes() const { return m_bytes; }
    std::optional<std::int64_t> Expires() const { return m_expires; }
    // Empty when the list names none.
    const std::string& Channel() const { return m_channel; }
    // The signed facts of an entry text of section "files" (or of the self entry), by the
    // entry's exact text; nothing for a text the list does not hold or whose signed line is
    // missing or malformed. Safe to call from several threads.
    const SignedFile* FindFile(const std::string& entry) const;
    const SignedFile* FindSelf(const std::string& selfEntry) const;

private:
    explicit SignedList(std::string bytes) : m_bytes(std::move(bytes)) {}
    void BuildIndex() const;

    std::string m_bytes;
    std::uint64_t m_release = 0;
    std::optional<std::int64_t> m_expires;
    std::string m_channel;
    mutable std::once_flag m_indexed;
    mutable std::unordered_map<std::string, SignedFile> m_files;
    mutable std::optional<std::pair<std::string, SignedFile>> m_self;
};

// Why a list was refused.
// NoValidKey: the launcher's own key setting is no public key, so nothing can be trusted.
enum class ListRefusal {
    None,
    NotSigned,
    OtherKey,
    Damaged,
    OtherChannel,
    Older,
    Expired,
    NoValidKey
};

// The highest release accepted before for a list of this channel (under the checking key),
// nothing when none was.
using ReleaseFloor = std::function<std::optional<std::uint64_t>(const std::string& listChannel)>;

struct ListVerdict {
    ListRefusal refusal = ListRefusal::NotSigned;
    std::shared_ptr<const SignedList> list;  // set when accepted
};

// Checks a fetched list: its signature (nothing: none could be fetched) by key, its signed
// section, its channel against the launcher's own (empty: any channel, and lists without one),
// its release against the highest one accepted before for its channel (highestAccepted may be
// empty: no floor), its expiry against now (seconds since 1970).
ListVerdict CheckSignedList(const PublicKey& key, std::string_view listBytes,
                            const std::optional<std::string>& signatureText,
                            std::string_view channel, const ReleaseFloor& highestAccepted,
                            std::int64_t now);

// The message shown for a refusal: names why, and that the game can still be started.
std::string RefusalMessage(ListRefusal refusal, const std::string& listAddress);
inline constexpr const char* kRefusedStatus = "ERROR: Update refused";

}  // namespace vestrel
