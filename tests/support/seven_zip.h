// Real 7z archives for tests, made by the 7zz command, and ways to damage them.
//
//   TempDir dir;
//   WriteFile(dir / "src/a.txt", "hello");
//   MakeArchive(dir / "src", dir / "a.7z", {"a.txt"});                 // -mx=1
//   MakeArchive(dir / "src", dir / "c.7z", {"a.txt"}, {"-m0=Copy"});
//   RunSevenZip(dir.Path(), {"rn", "a.7z", "a.txt", "../a.txt"});      // any 7zz command
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::test {

// Runs 7zz with args in folder (its current folder), stdin from /dev/null. Returns what it
// printed (stdout and stderr together). Throws std::runtime_error holding the command line and
// that output when 7zz cannot be started or exits with a non-zero status.
std::string RunSevenZip(const std::filesystem::path& folder, const std::vector<std::string>& args);

// Adds items (paths relative to folder, as they will be stored) to the archive at archive
// (absolute, or relative to folder) with the given switches; "-mx=1" when none are given.
// An existing archive is added to, so remove it first for a fresh one.
void MakeArchive(const std::filesystem::path& folder, const std::filesystem::path& archive,
                 const std::vector<std::string>& items,
                 const std::vector<std::string>& switches = {"-mx=1"});

// Where needle first occurs in the file; throws std::runtime_error when it does not. In an
// archive made with -m0=Copy an item's bytes stand as they are, so this finds its data.
std::size_t OffsetOf(const std::filesystem::path& file, std::string_view needle);

// Inverts count bytes of the file from offset on (every bit flipped), in place.
void FlipBytes(const std::filesystem::path& file, std::size_t offset, std::size_t count = 1);

// size pseudo-random bytes, the same for the same seed: content no compressor shrinks, so
// that offsets in an archive's data land where a test means them to.
std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace vestrel::test
