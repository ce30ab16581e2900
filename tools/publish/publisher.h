// Turning a game client folder into the update directory the launcher reads: one 7z archive
// per file and the list updates.lst naming each file with its CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minisign.h"

namespace vestrel {

struct PublishOptions {
    std::filesystem::path clientDir;
    std::filesystem::path updateDir;        // created when missing; must not lie inside clientDir
    std::vector<std::string> startupGlobs;  // files checked at every start ("c"); see glob.h
    std::vector<std::string> excludeGlobs;  // files left out
    std::string selfName;      // the launcher's executable in clientDir's top folder; "" for none
    int compressionLevel = 6;  // LZMA2 preset, 0 to 9
    unsigned jobs = 0;         // files packed side by side; 0: one per core
    // Signs the list into updates.lst.minisig; without it the list can be signed later with
    // the minisign tool (and an old signature is removed).
    std::optional<SecretKey> signingKey;
    std::optional<std::int64_t> expires;  // the list's expiry, seconds since 1970 (UTC)
    // The signed channel, which launchers with a channel set must match: one per update
    // directory that a key signs (one per platform, say); empty: the update directory's name.
    std::string channel;
    // Patches: from each of the last patchBases versions of a changed file of at least
    // patchMinSize bytes (0: no patches), made at zstd's patchLevel on patchThreads threads
    // (zstd's workers; 0: the packing thread alone). The versions are kept in historyDir (empty:
    // the update folder's name + ".history" beside it), which must not be served.
    unsigned patchBases = 3;
    std::uint64_t patchMinSize = 64 << 10;
    int patchLevel = 19;
    unsigned patchThreads = 1;
    std::filesystem::path historyDir;
};

// The channel a publication of updateDir names when no channel is given: the folder's name.
std::string DefaultChannel(const std::filesystem::path& updateDir);

struct PublishProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

struct PublishResult {
    std::size_t files = 0;           // entries in the new list
    std::size_t packed = 0;          // archives written (the launcher's own included)
    std::size_t kept = 0;            // archives kept from the previous publication
    std::size_t removed = 0;         // archives deleted: their files are gone from the list
    std::size_t patches = 0;         // patches written
    std::size_t patchesKept = 0;     // patches kept from the previous publication
    std::size_t patchesRemoved = 0;  // patches deleted: their base or their file moved on
    std::uint64_t release = 0;       // the new list's release number
};

// Publishes clientDir into updateDir.
//
// Every regular file below clientDir, except excluded ones, the launcher's own executable and
// a top-level updates.lst (the launcher downloads its list to that name), gets an archive at
// its relative path + ".7z" holding the file under its own name, packed with LZMA2, and the
// entry "path|crc|size|flag": path with "\" between folders, the file's CRC-32 as unsigned
// decimal, the archive's size, "c" when a startup pattern picks the file and "n" otherwise.
// The entries go to section "files" as F1 onward in path order with "fcount". With selfName,
// the executable is packed as selfName + ".New" into selfName + ".7z" and named by the entry
// "IAM" = "name|crc|size" of section "self".
//
// Every list also carries the section "signed" (signed_list.h), which launchers without a key
// never read: each archive's size and SHA-256 and its file's size, the release number (one
// above the previous list's) and the expiry, if any. With a signing key the list's exact bytes
// are signed into updates.lst.minisig.
//
// Patches (patch_list.h): for a file of at least patchMinSize bytes, the publisher keeps its
// published version and the patchBases before it in the history. When the file changes, a
// patch from each kept version is written beside its archive and named in section "patches",
// if it is at most three quarters of the archive; an unchanged file keeps its patches. Patches
// no longer named are deleted once the list is in place, with the versions they came from.
//
// Incremental: a file whose CRC and size match the previous list (and whose archive is still
// there with that size) keeps its archive. New archives are written beside their places and
// moved there only when every file has been packed; updates.lst is replaced last, in one step,
// and only then are the archives of files no longer listed deleted. So a launcher never reads a
// list whose archives are not all in place, and a failed publication changes nothing.
//
// Throws Error, naming every offending file, for: files that cannot be read, names holding "|",
// paths the launcher would refuse or could not tell apart, a selfName that breaks the
// launcher's name rule, an updateDir inside clientDir. onProgress, when given, is called on
// the calling thread about ten times a second while files are packed, and once at the end.
PublishResult Publish(const PublishOptions& options,
                      const std::function<void(const PublishProgress&)>& onProgress = {});

}  // namespace vestrel
