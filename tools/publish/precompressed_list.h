// The list as a web server sends it precompressed: updates.lst.gz beside updates.lst, so that
// a server told to serve precompressed files (nginx's gzip_static, ...) sends the launcher,
// which asks for the list compressed, about half the bytes without compressing at every
// request, and the operator has no step of their own to forget after a publication.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestrel {

// bytes in the gzip format at the best compression, the same bytes at every call (no time or
// name in the header).
std::string GzipBytes(std::string_view bytes);

// Writes listFile's precompressed copy (listFile + ".gz", atomically) of listText, the bytes
// just written to listFile, and removes a brotli copy (listFile + ".br") that an earlier
// publication or the operator left: it can only hold an older list, which a server with
// brotli_static would send in place of this one.
void WritePrecompressedList(const std::filesystem::path& listFile, std::string_view listText);

}  // namespace vestrel
