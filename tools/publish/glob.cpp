// Matching the operator's file patterns: see glob.h.
#include "glob.h"

#include "ascii.h"

#include <string>
#include <vector>

namespace vestrel {
namespace {

// Tells whether a pattern picks a path. GlobMatches cuts both into names at "/", then tries a lone
// pattern name on the path's names one by one, or lets PrefixMatches walk the two lists together
// from the start. Both ways end in NameMatches, which finds the end of a set with ClassLength and
// tests one byte against it with ClassMatches. The names are views into GlobMatches' copy of the
// pattern and the caller's path, so they must not outlive that call.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the character class starting at pattern[at] ("["), or 0 when it is not closed
// (then "[" stands for itself).
size_t ClassLength(std::string_view pattern, size_t at) {
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        ++i;
    }
    if (i < pattern.size() && pattern[i] == ']') {
        ++i;  // a "]" right after the opening is a member
    }
    while (i < pattern.size() && pattern[i] != ']') {
        ++i;
    }
    // Both brackets count: "[abc]" gives 5, and the caller takes length - 2 = 3 bytes as members.
    return i < pattern.size() ? i - at + 1 : 0;
}

bool ClassMatches(std::string_view members, char c) {
    bool negated = !members.empty() && (members[0] == '!' || members[0] == '^');
    if (negated) {
        members.remove_prefix(1);
    }
    bool found = false;
    for (size_t i = 0; i < members.size(); ++i) {
        // A range needs a byte on both sides of the "-", so in "[a-]" the "-" is an ordinary
        // member.
        if (i + 2 < members.size() && members[i + 1] == '-') {
            found = found || (AsciiLower(members[i]) <= AsciiLower(c) &&
                              AsciiLower(c) <= AsciiLower(members[i + 2]));
            i += 2;
        } else {
            found = found || AsciiLower(members[i]) == AsciiLower(c);
        }
    }
    return found != negated;
}

// One name against one pattern name: "*", "?" and classes, never crossing "/".
bool NameMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes nothing. Its place is kept so that a later mismatch can come
            // back; a newer star replaces it.
            starP = p++;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                // One whole character, however many bytes its UTF-8 takes.
                ++p;
                ++n;
                while (n < name.size() && IsContinuation(name[n])) {
                    ++n;
                }
                continue;
            }
            if (pattern[p] == '[') {
                if (size_t length = ClassLength(pattern, p); length != 0) {
                    if (ClassMatches(pattern.substr(p + 1, length - 2), name[n])) {
                        p += length;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (AsciiLower(pattern[p]) == AsciiLower(name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        if (starP == std::string_view::npos) {
            return false;
        }
        // Retries with the star one byte longer. "*ab" on "aab" fails at the second "a", restarts
        // with starN = 1 and then matches.
        p = starP + 1;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Empty names are dropped, so "/a//b/" gives "a" and "b".
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Pattern names against path names from the start; "**" takes any number of names. The path
// may go on below where the pattern ends: a matched folder picks what it holds.
bool PrefixMatches(const std::vector<std::string_view>& pattern, size_t p,
                   const std::vector<std::string_view>& path, size_t n) {
    if (p == pattern.size()) {
        return true;
    }
    if (pattern[p] == "**") {
        for (size_t skip = n; skip <= path.size(); ++skip) {
            if (PrefixMatches(pattern, p + 1, path, skip)) {
                return true;
            }
        }
        return false;
    }
    return n < path.size() && NameMatches(pattern[p], path[n]) &&
           PrefixMatches(pattern, p + 1, path, n + 1);
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view path) {
    std::string normal(pattern);
    for (char& c : normal) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::vector<std::string_view> patternNames = Split(normal);
    std::vector<std::string_view> pathNames = Split(path);
    // Without this, "/" would pick everything, as PrefixMatches accepts a used-up pattern at once.
    if (patternNames.empty()) {
        return false;
    }
    // Looks at the text and not at the number of names: "/readme.txt" splits into one name but
    // still holds only from the top.
    if (normal.find('/') == std::string::npos) {
        for (std::string_view name : pathNames) {
            if (NameMatches(patternNames[0], name)) {
                return true;
            }
        }
        return false;
    }
    return PrefixMatches(patternNames, 0, pathNames, 0);
}

}  // namespace vestrel
