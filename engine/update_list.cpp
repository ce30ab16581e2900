// The update list: entries taken apart from the end, the path rule, and addresses.
#include "update_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>

#include "errors.h"
#include "profile.h"

namespace vestrel {
namespace {

constexpr std::string_view kSeparators = "\\/";

// n when key is "F" followed by n in decimal without leading zeros, 1 <= n <= limit; else 0.
std::int64_t EntryNumber(std::string_view key, std::int32_t limit) {
    if (key.size() < 2 || (key[0] != 'F' && key[0] != 'f') || key[1] == '0') {
        return 0;
    }
    std::int64_t n = 0;
    for (const char c : key.substr(1)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + (c - '0');
        if (n > limit) {
            return 0;
        }
    }
    return n;
}

}  // namespace

namespace {

// Hands take() each non-empty piece between the delimiters, the last first, until it returns
// false or the text ends.
template <class Take>
void PiecesFromEnd(std::string_view text, std::string_view delimiters, Take take) {
    for (;;) {
        const auto at = text.find_last_of(delimiters);
        const std::string_view piece = at == std::string_view::npos ? text : text.substr(at + 1);
        if (!piece.empty() && !take(piece)) {
            return;
        }
        if (at == std::string_view::npos) {
            return;
        }
        text = text.substr(0, at);
    }
}

// The first N pieces SplitFromEnd would give, without a string per piece (a run parses every
// entry of the list before it reads a file); nothing when the entry has fewer.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> LastPieces(std::string_view text) {
    std::array<std::string_view, N> pieces;
    std::size_t found = 0;
    PiecesFromEnd(text, "|", [&](std::string_view piece) {
        pieces[found++] = piece;
        return found < N;
    });
    if (found < N) {
        return std::nullopt;
    }
    return pieces;
}

}  // namespace

std::vector<std::string> SplitFromEnd(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> pieces;
    PiecesFromEnd(text, delimiters, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    return pieces;
}

std::optional<ListEntry> ParseListEntry(std::string_view text) {
    const auto pieces = LastPieces<4>(text);
    if (!pieces) {
        return std::nullopt;
    }
    return ListEntry{.text = std::string(text),
                     .path = std::string((*pieces)[3]),
                     .crc = std::string((*pieces)[2]),
                     .size = std::string((*pieces)[1]),
                     .kind = text.back()};
}

std::optional<SelfEntry> ParseSelfEntry(std::string_view text) {
    const auto pieces = LastPieces<3>(text);
    if (!pieces) {
        return std::nullopt;
    }
    return SelfEntry{.name = std::string((*pieces)[2]),
                     .crc = std::string((*pieces)[1]),
                     .size = std::string((*pieces)[0])};
}

std::string ReplaceAll(std::string_view text, std::string_view sub, std::string_view repl) {
    if (sub.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const auto at = text.find(sub);
        if (at == std::string_view::npos) {
            out += text;
            return out;
        }
        out += text.substr(0, at);
        out += repl;
        text = text.substr(at + sub.size());
    }
}

bool IsValidListPath(std::string_view path) {
    // A NUL ends the name the system sees, so "..\0" would name the parent folder.
    if (path.empty() || kSeparators.find(path.front()) != std::string_view::npos ||
        path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    for (;;) {
        const auto at = path.find_first_of(kSeparators);
        if (path.substr(0, at) == "..") {
            return false;
        }
        if (at == std::string_view::npos) {
            return true;
        }
        path = path.substr(at + 1);
    }
}

std::vector<NumberedEntry> FileEntries(const ProfileFile& list, char kind) {
    std::vector<NumberedEntry> entries;
    const std::int32_t count = list.ReadInteger("files", "fcount", 0);
    if (count <= 0) {
        return entries;
    }
    // One pass over the section's keys instead of one look-up per number: a list claiming two
    // billion entries costs no more than the keys it really holds. The first key of a number
    // wins, as a look-up would find it.
    std::vector<NumberedEntry> numbered;
    for (const auto& entry : list.Entries("files")) {
        if (const std::int64_t n = EntryNumber(entry.key, count); n != 0) {
            numbered.push_back({n, entry.value});
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        if (i > 0 && numbered[i].number == numbered[i - 1].number) {
            continue;
        }
        const std::string_view value = numbered[i].text;
        if (value.empty() || value.back() != kind) {
            continue;
        }
        const auto parsed = ParseListEntry(value);
        if (!parsed || !IsValidListPath(parsed->path)) {
            continue;
        }
        entries.push_back(numbered[i]);
    }
    return entries;
}

void LoadListEntries(const ProfileFile& list, char kind, std::vector<std::string>& entries) {
    for (const NumberedEntry& entry : FileEntries(list, kind)) {
        entries.emplace_back(entry.text);
    }
}

void LoadListEntries(const std::filesystem::path& listFile, char kind,
                     std::vector<std::string>& entries) {
    LoadListEntries(ProfileFile::Load(listFile), kind, entries);
}

std::optional<std::uint64_t> ParseUnsignedDecimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::unordered_map<std::int64_t, std::string> NumberedEntries(const ProfileFile& list,
                                                              std::string_view section,
                                                              std::int64_t count) {
    std::unordered_map<std::int64_t, std::string> values;
    const std::int32_t limit = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
    for (const auto& entry : list.Entries(section)) {
        if (const std::int64_t n = EntryNumber(entry.key, limit); n != 0) {
            values.emplace(n, entry.value);
        }
    }
    return values;
}

std::string ArchiveAddress(std::string_view updatesUrl, std::string_view relativePath) {
    return std::string(updatesUrl) + ReplaceAll(relativePath, "\\", "/") + ".7z";
}

std::string VersionedAddress(std::string address, std::string_view version, bool versioned) {
    if (!versioned) {
        return address;
    }
    address += address.find('?') == std::string::npos ? "?v=" : "&v=";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            address += c;
        } else {
            address += '%';
            address += kHex[byte >> 4];
            address += kHex[byte & 0xf];
        }
    }
    return address;
}

std::string ListAddress(std::string_view updatesUrl) {
    return std::string(updatesUrl) + std::string(kListFileName);
}

int ParseListSize(const std::string& text) {
    const auto value = ParseProfileInteger(text);
    if (!value) {
        throw Error("'" + text + "' is not a valid integer value");
    }
    return *value;
}

}  // namespace vestrel
