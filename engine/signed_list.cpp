// The signed part of an update list: see signed_list.h.
#include "signed_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ascii.h"
#include "profile.h"
#include "update_list.h"

namespace vestrel {

// Turns the bytes of an update list and its signature into either a refusal or a list that can be
// asked what was signed for an entry. CheckSignedList verifies the signature first, has
// SignedList::Read pick out release, expiry and channel in one light pass, then judges these
// three. The full parse waits until FindFile or FindSelf is first called, when BuildIndex pairs
// the plain entries with their signed lines. The text helpers at the top convert signed lines and
// UTC times both ways, and RefusalMessage words a refusal for the player.
std::string SignedFileText(const SignedFile& file) {
    return std::to_string(file.archiveSize) + "|" + ToHex(file.sha256) + "|" +
           std::to_string(file.fileSize);
}

// Reads back what SignedFileText writes. Exactly three pieces are required, and one unreadable
// piece rejects the whole text, so a caller never gets a half-filled SignedFile.
std::optional<SignedFile> ParseSignedFile(std::string_view text) {
    const auto pieces = SplitFromEnd(text, "|");
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    SignedFile file;
    // SplitFromEnd gives the last piece first: for "900|<hash>|2500" pieces[2] is the archive's
    // 900 and pieces[0] the file's 2500.
    const auto archiveSize = ParseUnsignedDecimal(pieces[2]);
    const auto fileSize = ParseUnsignedDecimal(pieces[0]);
    if (!archiveSize || !fileSize || !Sha256FromHex(pieces[1], file.sha256)) {
        return std::nullopt;
    }
    file.archiveSize = *archiveSize;
    file.fileSize = *fileSize;
    return file;
}

std::string UtcText(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds{seconds}};
    // floor, not a plain cast, keeps the time of day from going negative before 1970: -1 second
    // becomes day -1 at 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// Takes two forms, told apart by length: 10 characters for a date alone, which means 00:00:00 of
// that day, or 20 characters for date, time and a closing Z. Anything else gives nothing.
std::optional<std::int64_t> ParseUtcText(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Reads a field of fixed width. The number must end exactly where the field does, so "1x"
    // fails although from_chars could read the 1.
    auto number = [&](std::size_t at, std::size_t digits, int& out) {
        if (at + digits > text.size()) {
            return false;
        }
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + digits, out);
        return error == std::errc() && end == text.data() + at + digits;
    };
    auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    if (!number(0, 4, year) || !is(4, '-') || !number(5, 2, month) || !is(7, '-') ||
        !number(8, 2, day)) {
        return std::nullopt;
    }
    if (text.size() != 10) {
        if (text.size() != 20 || !is(10, 'T') || !number(11, 2, hour) || !is(13, ':') ||
            !number(14, 2, minute) || !is(16, ':') || !number(17, 2, second) || !is(19, 'Z')) {
            return std::nullopt;
        }
    }
    // A coarse range check that must come before the casts to unsigned below. Second 60 is let
    // through for leap seconds: 23:59:60 adds up to 86400, the next day's midnight.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) {
        return std::nullopt;  // 31 February and the like
    }
    // A leap second's 60 counts as the next minute's 0.
    return static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 +
           hour * 3600 + minute * 60 + second;
}

namespace {

// The result is a view into the caller's text, valid only as long as that text. A carriage return
// is cut at the end only, which copes with lines ending in CR LF.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The first values of "release", "expires" and "channel" in the first signed section.
struct SectionFacts {
    std::optional<std::string> release;
    std::optional<std::string> expires;
    std::optional<std::string> channel;
};

// The section's facts, by a walk over its lines that passes over the entry lines without
// looking into them.
void ScanSignedSection(std::string_view bytes, SectionFacts& facts) {
    bool inSection = false;
    bool seenSection = false;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view line = TrimBlanks(bytes.substr(0, end));
        // The last line may lack a newline: end is then npos, the line is all that remains, and
        // emptying bytes ends the loop.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            // The next header of any name ends the walk, so a second section of the same name adds
            // nothing.
            if (inSection) {
                return;
            }
            const auto close = line.find(']');
            inSection = !seenSection && close != std::string_view::npos &&
                        EqualNoCaseAscii(TrimBlanks(line.substr(1, close - 1)), kSignedSection);
            seenSection = seenSection || inSection;
            continue;
        }
        // None of the three keys looked for begins with F, so skipping on the first letter loses
        // nothing. A new key beginning with F would be missed here.
        if (!inSection || line.empty() || line.front() == 'F' || line.front() == 'f') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        const std::string value(TrimBlanks(line.substr(equals + 1)));
        // The first occurrence wins even when its value is empty, as the optional is then already
        // set.
        if (EqualNoCaseAscii(key, "release") && !facts.release) {
            facts.release = value;
        } else if (EqualNoCaseAscii(key, "expires") && !facts.expires) {
            facts.expires = value;
        } else if (EqualNoCaseAscii(key, "channel") && !facts.channel) {
            facts.channel = value;
        }
    }
}

}  // namespace

std::shared_ptr<const SignedList> SignedList::Read(std::string listBytes) {
    SectionFacts facts;
    ScanSignedSection(listBytes, facts);
    const auto release = facts.release ? ParseUnsignedDecimal(*facts.release) : std::nullopt;
    // The release number is compared against the highest accepted one, so a list without a
    // readable number is no signed list at all.
    if (!release) {
        return nullptr;
    }
    // The facts are copies, not views, so they outlive the move of the bytes they were read from.
    std::shared_ptr<SignedList> result(new SignedList(std::move(listBytes)));
    result->m_release = *release;
    result->m_channel = facts.channel.value_or("");
    // An empty "expires" means no expiry. One that is present but unreadable rejects the list,
    // since ignoring it would make the list last for ever.
    if (facts.expires && !facts.expires->empty()) {
        result->m_expires = ParseUtcText(*facts.expires);
        if (!result->m_expires) {
            return nullptr;
        }
    }
    return result;
}

// Fills the lookup members from a const object, and so must run only through call_once, as both
// Find methods do.
void SignedList::BuildIndex() const {
    const ProfileFile list = ProfileFile::FromBytes(m_bytes);
    const std::int32_t count = list.ReadInteger("files", "fcount", 0);
    if (count > 0) {
        const auto entries = NumberedEntries(list, "files", count);
        // Both sections are numbered alike: entry n of "files" is described by line n of the
        // signed section.
        const auto signedEntries = NumberedEntries(list, kSignedSection, count);
        std::vector<std::string> contradicted;
        for (const auto& [n, entry] : entries) {
            const auto found = signedEntries.find(n);
            const auto file =
                found != signedEntries.end() ? ParseSignedFile(found->second) : std::nullopt;
            // An entry without a readable signed line stays out of the index, so FindFile returns
            // null for it.
            if (entry.empty() || !file) {
                continue;
            }
            // Two entries of the same text that say different things vouch for neither.
            if (const auto [at, added] = m_files.emplace(entry, *file);
                !added && SignedFileText(at->second) != SignedFileText(*file)) {
                contradicted.push_back(entry);
            }
        }
        for (const std::string& entry : contradicted) {
            m_files.erase(entry);
        }
    }
    const std::string self = list.ReadString("self", "IAM", "");
    if (!self.empty()) {
        if (const auto file = ParseSignedFile(list.ReadString(kSignedSection, "IAM", ""))) {
            m_self.emplace(self, *file);
        }
    }
}

// The key is the entry's whole text, so any change to an entry makes it unsigned. The pointer
// belongs to this list, and the caller must keep the list alive while using it.
const SignedFile* SignedList::FindFile(const std::string& entry) const {
    std::call_once(m_indexed, [this] { BuildIndex(); });
    const auto found = m_files.find(entry);
    return found != m_files.end() ? &found->second : nullptr;
}

const SignedFile* SignedList::FindSelf(const std::string& selfEntry) const {
    std::call_once(m_indexed, [this] { BuildIndex(); });
    return m_self && m_self->first == selfEntry ? &m_self->second : nullptr;
}

// The first failing check decides the refusal, and verdict.list is set only when all have passed.
// The contents are not interpreted until the signature is found valid.
ListVerdict CheckSignedList(const PublicKey& key, std::string_view listBytes,
                            const std::optional<std::string>& signatureText,
                            std::string_view channel, const ReleaseFloor& highestAccepted,
                            std::int64_t now) {
    ListVerdict verdict;
    if (!signatureText) {
        verdict.refusal = ListRefusal::NotSigned;
        return verdict;
    }
    const SignatureCheck check = VerifySignature(key, listBytes, *signatureText);
    switch (check.status) {
        case SignatureStatus::Valid:
            break;
        case SignatureStatus::OtherKey:
            verdict.refusal = ListRefusal::OtherKey;
            return verdict;
        case SignatureStatus::Malformed:
        case SignatureStatus::Mismatch:
            verdict.refusal = ListRefusal::Damaged;
            return verdict;
    }
    auto list = SignedList::Read(std::string(listBytes));
    if (!list) {
        verdict.refusal = ListRefusal::Damaged;
        return verdict;
    }
    // A list signed for another platform's (or another game's) directory with the same key is
    // genuine, but not this launcher's: it would install the other channel's files.
    if (!channel.empty() && list->Channel() != channel) {
        verdict.refusal = ListRefusal::OtherChannel;
        return verdict;
    }
    // The floor is asked for by the list's own channel. An equal release passes, so the current
    // list can be read again: with a highest of 7, 7 is accepted and 6 refused.
    if (const auto highest = highestAccepted ? highestAccepted(list->Channel()) : std::nullopt;
        highest && list->Release() < *highest) {
        verdict.refusal = ListRefusal::Older;
        return verdict;
    }
    // The expiry moment itself already counts as expired.
    if (list->Expires() && *list->Expires() <= now) {
        verdict.refusal = ListRefusal::Expired;
        return verdict;
    }
    verdict.refusal = ListRefusal::None;
    verdict.list = std::move(list);
    return verdict;
}

std::string RefusalMessage(ListRefusal refusal, const std::string& listAddress) {
    std::string why;
    switch (refusal) {
        case ListRefusal::None:
            return "";
        case ListRefusal::NotSigned:
            why = "is not signed (its signature could not be fetched)";
            break;
        case ListRefusal::OtherKey:
            why = "is signed by another key than this launcher's";
            break;
        case ListRefusal::Damaged:
            why = "is damaged: its signature does not match its contents";
            break;
        case ListRefusal::OtherChannel:
            why = "is signed for another channel than this launcher's";
            break;
        case ListRefusal::Older:
            why = "is older than the release already installed";
            break;
        case ListRefusal::Expired:
            why = "has expired";
            break;
        // The fault lies in the setting and not in a list, so this message stands alone and leaves
        // out the address.
        case ListRefusal::NoValidKey:
            return "The launcher's PublicKey setting is not a valid public key, so no update can "
                   "be trusted. Nothing was updated; you can still start the game as it is.";
    }
    return "The update list " + listAddress + " " + why +
           ". Nothing was updated; you can still start the game as it is.";
}

}  // namespace vestrel
