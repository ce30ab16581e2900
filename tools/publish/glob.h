// The patterns with which an operator picks files of the client: --startup and --exclude.
#pragma once

#include <string_view>

namespace vestrel {

// Whether pattern picks the file or folder at path (relative to the client folder, "/" between
// names). Letter case is ignored (ASCII), as the launcher ignores it. In a pattern, "\" is read
// as "/"; "*" matches any run of characters within one name, "?" one character, "[abc]",
// "[a-z]" and "[!abc]" one character of (or not of) a set, and "**" any number of whole
// folders. A pattern without "/" is matched against each name along the path ("*.log" picks
// logs in every folder, "cache" everything below any folder called cache); a pattern with "/"
// is matched from the start of the path and picks everything below a folder it matches.
bool GlobMatches(std::string_view pattern, std::string_view path);

}  // namespace vestrel
