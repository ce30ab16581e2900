// Profile (INI) files as the clients' Windows tools read and write them: see profile.h.
#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "ascii.h"
#include "atomic_file.h"
#include "errors.h"
#include "file_descriptor.h"
#include "file_io.h"
#include "text_codec.h"
#include "utf16.h"
#include "whole_file.h"

namespace vestrel {
namespace {

// Windows hands values out through a buffer of 2048 UTF-16 units, the last one for the end.
constexpr std::size_t kMaxValueUnits = 2047;

// Far above any real settings file or update list (a list of 300,000 files fits): anything
// larger is no profile file, and reading it would only cost time and memory.
constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;

// Blanks around names and values. The DOS end-of-file mark (0x1A), which old editors leave
// at the end of a file, counts as one, as Windows' own reader takes it.
constexpr std::string_view kBlanks = " \t\r\v\f\x1A";

std::string_view TrimLeft(std::string_view s) {
    const auto at = s.find_first_not_of(kBlanks);
    return at == std::string_view::npos ? std::string_view{} : s.substr(at);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    const auto last = s.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Where a line that begins at start ends: at CRLF, LF or a lone CR, as Windows' reader splits
// lines (editors on old systems wrote a bare CR), or at the end of the text.
struct LineBounds {
    std::size_t end;   // end of the content
    std::size_t next;  // first unit of the next line
};

template <class Char>
LineBounds NextLine(std::basic_string_view<Char> text, std::size_t start) {
    constexpr Char kEnds[] = {Char('\r'), Char('\n')};
    const auto at = text.find_first_of(std::basic_string_view<Char>(kEnds, 2), start);
    if (at == std::basic_string_view<Char>::npos) {
        return {text.size(), text.size()};
    }
    const bool crlf = text[at] == Char('\r') && at + 1 < text.size() && text[at + 1] == Char('\n');
    return {at, at + (crlf ? 2 : 1)};
}

// What one line (without its line end, decoded to UTF-8) means.
struct LineMeaning {
    enum Kind { Nothing, Section, Key } kind = Nothing;
    std::string_view name;      // section or key name, trimmed
    std::string_view rawValue;  // after the "=", untouched
};

LineMeaning Classify(std::string_view line) {
    const std::string_view text = TrimLeft(line);
    if (text.empty() || text.front() == ';') {
        return {};
    }
    if (text.front() == '[') {
        // The name runs to the last "]", so "[a]b]" names "a]b". Without a "]" the line is no
        // header and is read like any other line.
        const auto close = text.rfind(']');
        if (close != std::string_view::npos) {
            return {LineMeaning::Section, Trim(text.substr(1, close - 1)), {}};
        }
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view name = Trim(text.substr(0, equals));
    if (name.empty()) {
        return {};
    }
    return {LineMeaning::Key, name, text.substr(equals + 1)};
}

std::string CleanValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(CutToUtf16Units(value, kMaxValueUnits));
}

// How a file's bytes hold its text: an optional byte-order mark, then 8-bit UTF-8, 8-bit
// Windows-1252 (when the bytes are not UTF-8), or UTF-16LE (only after its mark). The text ends
// at the first NUL (a NUL unit in UTF-16): a crash or a full disk leaves a file's end filled
// with zeros, and Windows reads the lines before them.
enum class BodyKind { Utf8, Cp1252, Utf16 };

struct Layout {
    std::size_t markSize = 0;
    std::size_t textEnd = 0;  // the first NUL, or the end of the file
    BodyKind kind = BodyKind::Utf8;
};

Layout DetectLayout(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
            if (bytes[at] == '\0' && bytes[at + 1] == '\0') {
                return {2, at, BodyKind::Utf16};
            }
        }
        return {2, bytes.size(), BodyKind::Utf16};
    }
    const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    const std::string_view text = bytes.substr(mark, end - mark);
    return {mark, end, IsValidUtf8(text) ? BodyKind::Utf8 : BodyKind::Cp1252};
}

// True when nothing but zeros follows the text: a tail a crash left, not data we cannot read.
bool OnlyZerosAfterText(std::string_view bytes, const Layout& layout) {
    return bytes.find_first_not_of('\0', layout.textEnd) == std::string_view::npos;
}

std::u16string BytesToUnits(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

std::string UnitsToBytes(std::u16string_view units) {
    std::string bytes(units.size() * 2, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return bytes;
}

// The text as UTF-8, or false for what is no text file: a UTF-16 body of odd size or with an
// unpaired surrogate. A UTF-8 body is used where it lies; other bodies are converted into
// storage.
bool DecodeText(std::string_view bytes, const Layout& layout, std::string& storage,
                std::string_view& text) {
    const std::string_view body = bytes.substr(layout.markSize, layout.textEnd - layout.markSize);
    switch (layout.kind) {
        case BodyKind::Utf16: {
            if (body.size() % 2 != 0) {
                return false;
            }
            std::optional<std::string> converted = Utf16ToUtf8(BytesToUnits(body));
            if (!converted) {
                return false;
            }
            storage = std::move(*converted);
            text = storage;
            break;
        }
        case BodyKind::Utf8:
            text = body;
            break;
        case BodyKind::Cp1252:
            storage = Cp1252ToUtf8(body);
            text = storage;
            break;
    }
    return true;
}

}  // namespace

std::optional<std::int32_t> ParseProfileInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Decimal covers -2147483648..2147483647; hexadecimal spells any 32-bit pattern, so
    // "0xFFFFFFFF" is -1, and a sign negates that pattern.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') {
            digit = static_cast<unsigned>(AsciiLower(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

ProfileFile ProfileFile::Load(const std::filesystem::path& file) {
    FileBytes bytes;
    if (ReadWholeFile(file, kMaxFileBytes, bytes) != 0) {
        return {};
    }
    return FromBytes(bytes.View());
}

ProfileFile ProfileFile::FromBytes(std::string_view bytes) {
    ProfileFile profile;
    std::string storage;
    std::string_view all;
    if (!DecodeText(bytes, DetectLayout(bytes), storage, all)) {
        return profile;
    }
    Section* current = nullptr;
    for (std::size_t start = 0; start < all.size();) {
        const LineBounds line = NextLine(all, start);
        const LineMeaning meaning = Classify(all.substr(start, line.end - start));
        start = line.next;
        if (meaning.kind == LineMeaning::Section) {
            current = &profile.m_sections.emplace_back();
            current->name = meaning.name;
        } else if (meaning.kind == LineMeaning::Key && current != nullptr) {
            current->entries.push_back({std::string(meaning.name), CleanValue(meaning.rawValue)});
        }
    }
    return profile;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
    for (const auto& section : m_sections) {
        if (EqualNoCaseAscii(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

std::span<const ProfileEntry> ProfileFile::Entries(std::string_view section) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return {};
    }
    return found->entries;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    for (const auto& entry : Entries(section)) {
        if (EqualNoCaseAscii(entry.key, key)) {
            return entry.value;
        }
    }
    return std::string(defaultValue);
}

std::int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t defaultValue) const {
    for (const auto& entry : Entries(section)) {
        if (EqualNoCaseAscii(entry.key, key)) {
            return ParseProfileInteger(entry.value).value_or(defaultValue);
        }
    }
    return defaultValue;
}

// ---- Writing -------------------------------------------------------------------------------

namespace {

template <class Char>
struct RawLine {
    std::size_t begin;  // first unit
    std::size_t end;    // end of the content, before its line end
    std::size_t next;   // first unit of the next line
};

template <class Char>
std::vector<RawLine<Char>> SplitLines(std::basic_string_view<Char> body) {
    std::vector<RawLine<Char>> lines;
    for (std::size_t start = 0; start < body.size();) {
        const LineBounds bounds = NextLine(body, start);
        lines.push_back({start, bounds.end, bounds.next});
        start = bounds.next;
    }
    return lines;
}

// Edits the file's body in its own units: Char is char for 8-bit files, char16_t for UTF-16.
template <class Char>
class BodyEditor {
public:
    using String = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;

    BodyEditor(String body, BodyKind kind) : m_body(std::move(body)), m_kind(kind) {}

    String Set(std::string_view section, std::string_view key, std::string_view value) {
        const View all = m_body;
        const auto lines = SplitLines(all);
        const String eol = LineEnd(all);
        bool inSection = false;
        std::optional<std::size_t> insertAt;
        for (const auto& line : lines) {
            const View content = all.substr(line.begin, line.end - line.begin);
            const std::string text = Decode(content);
            const LineMeaning meaning = Classify(text);
            if (meaning.kind == LineMeaning::Section) {
                if (inSection) {
                    break;  // only the first section of the name counts
                }
                if (EqualNoCaseAscii(meaning.name, section)) {
                    inSection = true;
                    insertAt = line.next;
                }
                continue;
            }
            if (!inSection) {
                continue;
            }
            if (meaning.kind == LineMeaning::Key && EqualNoCaseAscii(meaning.name, key)) {
                const std::size_t valueAt = line.begin + content.find(Char('=')) + 1;
                m_body.replace(valueAt, line.end - valueAt, Encode(value));
                return std::move(m_body);
            }
            if (!Trim(text).empty()) {
                insertAt = line.next;  // new keys go after the section's last non-blank line
            }
        }

        String addition;
        std::size_t at = m_body.size();
        if (insertAt) {
            at = *insertAt;
        } else if (!lines.empty()) {
            const auto& last = lines.back();
            const bool lastBlank =
                Trim(Decode(all.substr(last.begin, last.end - last.begin))).empty();
            if (!lastBlank) {
                // A blank line before a new section, the way the clients' own files look.
                addition += eol;
            }
        }
        if (at == m_body.size() && !m_body.empty() && m_body.back() != Char('\n') &&
            m_body.back() != Char('\r')) {
            addition.insert(0, eol);
        }
        if (!insertAt) {
            addition += Encode("[") + Encode(section) + Encode("]") + eol;
        }
        addition += Encode(key) + Encode("=") + Encode(value) + eol;
        m_body.insert(at, addition);
        return std::move(m_body);
    }

private:
    // The file's own line end: that of its first line, CRLF when it has none.
    static String LineEnd(View all) {
        const LineBounds first = NextLine(all, 0);
        if (first.end == all.size()) {
            return String{Char('\r'), Char('\n')};
        }
        return String(all.substr(first.end, first.next - first.end));
    }

    std::string Decode(View content) const {
        if constexpr (std::is_same_v<Char, char16_t>) {
            return Utf16ToUtf8Lossy(content);
        } else {
            return m_kind == BodyKind::Cp1252 ? Cp1252ToUtf8(content) : std::string(content);
        }
    }

    String Encode(std::string_view text) const {
        if constexpr (std::is_same_v<Char, char16_t>) {
            return Utf8ToUtf16(text);
        } else {
            return m_kind == BodyKind::Cp1252 ? Utf8ToCp1252(text) : std::string(text);
        }
    }

    String m_body;
    BodyKind m_kind;
};

// The body with every edit made, one after the other.
template <class Char>
std::basic_string<Char> ApplyEdits(std::basic_string<Char> body, BodyKind kind,
                                   std::span<const ProfileEdit> edits) {
    for (const auto& edit : edits) {
        body = BodyEditor<Char>(std::move(body), kind).Set(edit.section, edit.key, edit.value);
    }
    return body;
}

bool BreaksLines(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name is written only if a reader finds it again: the reader drops blanks around names, so
// a name with blanks of its own at either end could never be looked up (and every write would
// add another copy of it).
bool AcceptableNames(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || key.empty() || BreaksLines(section) || BreaksLines(key) ||
        BreaksLines(value) || Trim(section) != section || Trim(key) != key) {
        return false;
    }
    // A section name may hold "]": its header's name runs to the last one.
    return key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

// Whether a name comes back unchanged from a file of that encoding. One the encoding cannot
// hold would be written as "?" (or as bytes that change how the whole file reads), and a key
// so written is never found again.
bool EncodingHolds(BodyKind kind, std::string_view name) {
    if (!IsValidUtf8(name)) {
        return false;
    }
    return kind != BodyKind::Cp1252 || Cp1252ToUtf8(Utf8ToCp1252(name)) == name;
}

class WriteFailure {
public:
    explicit WriteFailure(int error) : m_error(error) {}
    int Code() const { return m_error; }

private:
    int m_error;
};

// The file may be written by us: its folder exists and takes new files, and the file itself,
// if any, is a regular file that is not read-only. Write bits are checked explicitly, because
// root passes every access check and would otherwise overwrite read-only files.
void CheckWritable(const std::filesystem::path& folder, const std::filesystem::path& file,
                   const FileStatus* existing) {
    FileStatus folderInfo;
    if (const int error = StatusOfPath(folder, folderInfo); error != 0) {
        throw WriteFailure(error);
    }
    if (!folderInfo.folder) {
        throw WriteFailure(ENOTDIR);
    }
    if (!folderInfo.writable || !MayCreateIn(folder)) {
        throw WriteFailure(EACCES);
    }
    if (existing == nullptr) {
        return;
    }
    if (existing->folder) {
        throw WriteFailure(EISDIR);
    }
    if (!existing->regular) {
        throw WriteFailure(EINVAL);
    }
    if (!existing->writable || !MayWrite(file)) {
        throw WriteFailure(EACCES);
    }
}

// Writes the new bytes beside the file, flushes them to disk and renames them over the file,
// so readers, and a process killed meanwhile, see either the old or the new file, never a part.
void ReplaceAtomically(const std::filesystem::path& folder, const std::filesystem::path& file,
                       std::string_view bytes, const FileStatus* existing) {
    try {
        // 0666 less the umask for a new file, as any program would create it.
        PendingFile pending(file, 0666);
        if (const int error = WriteAll(pending.Fd(), bytes.data(), bytes.size()); error != 0) {
            throw WriteFailure(error);
        }
        if (existing != nullptr) {
            if (const int error = KeepPermissions(pending.Fd(), *existing); error != 0) {
                throw WriteFailure(error);
            }
        }
        if (const int error = SyncFile(pending.Fd()); error != 0) {
            throw WriteFailure(error);
        }
        pending.Commit();
    } catch (const IoError& failure) {
        throw WriteFailure(failure.SystemError());
    }
    // Make the rename itself durable; the file is in place either way.
    SyncFolder(folder);
}

}  // namespace

void WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    const ProfileEdit edit{std::string(section), std::string(key), std::string(value)};
    WriteProfileStrings(file, std::span(&edit, 1));
}

void WriteProfileStrings(const std::filesystem::path& file, std::span<const ProfileEdit> edits) {
    std::error_code ignored;
    const std::filesystem::path shown = std::filesystem::absolute(file, ignored);
    const auto fail = [&](int error) {
        return IoError("Unable to write to " + Utf8FromPath(shown.empty() ? file : shown), error);
    };
    for (const auto& edit : edits) {
        if (!AcceptableNames(edit.section, edit.key, edit.value)) {
            throw fail(EINVAL);
        }
    }
    try {
        // Write through a symbolic link to the file it names, leaving the link in place.
        std::filesystem::path target = file;
        if (std::filesystem::is_symlink(file, ignored)) {
            target = std::filesystem::weakly_canonical(file, ignored);
            if (target.empty()) {
                throw WriteFailure(ENOENT);
            }
        }
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) {
            folder = ".";
        }

        FileStatus info;
        const int statusError = StatusOfPath(target, info);
        const bool exists = statusError == 0;
        if (!exists && statusError != ENOENT) {
            throw WriteFailure(statusError);
        }
        CheckWritable(folder, target, exists ? &info : nullptr);

        FileBytes contents;
        std::string_view bytes;
        if (exists) {
            if (const int error = ReadWholeFile(target, kMaxFileBytes, contents); error != 0) {
                throw WriteFailure(error);
            }
            bytes = contents.View();
        }
        const Layout layout = DetectLayout(bytes);
        if (exists) {
            std::string storage;
            std::string_view text;
            // A tail of zeros is dropped with the save; anything else after a NUL is data the
            // reader never saw, which a save would destroy.
            if (!DecodeText(bytes, layout, storage, text) || !OnlyZerosAfterText(bytes, layout)) {
                throw WriteFailure(EILSEQ);  // no text we could keep intact
            }
        }
        for (const auto& edit : edits) {
            if (!EncodingHolds(layout.kind, edit.section) ||
                !EncodingHolds(layout.kind, edit.key)) {
                throw WriteFailure(EILSEQ);
            }
        }
        const std::string_view mark = bytes.substr(0, layout.markSize);
        const std::string_view body =
            bytes.substr(layout.markSize, layout.textEnd - layout.markSize);
        std::string result(mark);
        if (layout.kind == BodyKind::Utf16) {
            result += UnitsToBytes(ApplyEdits<char16_t>(BytesToUnits(body), layout.kind, edits));
        } else {
            result += ApplyEdits<char>(std::string(body), layout.kind, edits);
        }
        ReplaceAtomically(folder, target, result, exists ? &info : nullptr);
    } catch (const WriteFailure& failure) {
        throw fail(failure.Code());
    }
}

}  // namespace vestrel
