// Fuzz target: any bytes as a downloaded archive, unpacked into a fresh game folder. Whatever
// the archive holds, nothing is written outside the game folder (its neighbours in the sandbox
// stay as they were), no folder or link is created, a read-only file is never replaced, and no
// temporary sibling is left behind; a failure is an Error, never a crash.
//
// The mutator keeps the checksums of the archive's start header and header block right most
// of the time, so mutations reach the reading of the item list instead of stopping at its
// checksum; a failing input is still a plain archive file.
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "errors.h"
#include "extract_archive.h"
#include "fuzz_support.h"

namespace vestrel::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = ".vestrel-extract-";
constexpr std::string_view kReadOnlyContent = "read-only game file\n";
// The game folder's own folders; extraction creates none.
const std::set<std::string> kFolders = {"dir", "Sub", "Sub/deeper"};

struct Sandbox {
    TempFolder root{"vestrel-fuzz-extract"};
    fs::path archive = root.Path() / "archive.7z";
    fs::path outside = root.Path() / "outside";
    fs::path nest = root.Path() / "nest";
    fs::path game = nest / "game";
};

Sandbox& TheSandbox() {
    static Sandbox sandbox;
    return sandbox;
}

void MakeGameFolder(const fs::path& game) {
    fs::create_directory(game);
    for (const std::string& folder : kFolders) {
        fs::create_directory(game / folder);
    }
    WriteBytes(game / "old.txt", "old content\n");
    WriteBytes(game / "readonly.txt", kReadOnlyContent);
    fs::permissions(game / "readonly.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// The names the archive lists, as far as the library can read them.
std::set<std::string> ItemNames(const fs::path& archivePath) {
    std::set<std::string> names;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  &archive_read_free);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        return names;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        if (const char* name = archive_entry_pathname(entry)) {
            const std::string_view path = name;
            const std::size_t slash = path.find_last_of("/\\");
            names.emplace(slash == std::string_view::npos ? path : path.substr(slash + 1));
        }
    }
    return names;
}

void CheckGameFolder(const Sandbox& sandbox) {
    std::set<std::string> folders;
    for (auto it = fs::recursive_directory_iterator(sandbox.game);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(sandbox.game).generic_string();
        const fs::file_status status = fs::symlink_status(path);
        FUZZ_REQUIRE(!fs::is_symlink(status), "extraction made a link", relative);
        if (fs::is_directory(status)) {
            folders.insert(relative);
            continue;
        }
        FUZZ_REQUIRE(fs::is_regular_file(status), "extraction made a special file", relative);
        const std::string name = path.filename().string();
        if (name.starts_with(kTemporaryPrefix)) {
            // Only an item of that very name may look like a temporary sibling.
            FUZZ_REQUIRE(ItemNames(sandbox.archive).contains(name),
                         "a temporary sibling was left behind", relative);
        }
    }
    FUZZ_REQUIRE(folders == kFolders, "extraction created or removed a folder");
    const fs::path readOnly = sandbox.game / "readonly.txt";
    FUZZ_REQUIRE(ReadBytes(readOnly) == kReadOnlyContent, "a read-only file was replaced");
    FUZZ_REQUIRE((fs::status(readOnly).permissions() & fs::perms::all) ==
                     (fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read),
                 "a read-only file changed its permissions");
}

std::uint64_t Load64(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

void Store32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The start header (bytes 12 to 31: where the header block lies, how long it is, its CRC) and
// the header block each carry a CRC; both are made to match the bytes again.
void SealHeaders(std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (size < 32 || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        return;
    }
    const std::uint64_t offset = Load64(data + 12);
    const std::uint64_t length = Load64(data + 20);
    if (offset <= size - 32 && length <= size - 32 - offset) {
        Store32(data + 28, static_cast<std::uint32_t>(
                               ::crc32(0, data + 32 + offset, static_cast<uInt>(length))));
    }
    Store32(data + 8, static_cast<std::uint32_t>(::crc32(0, data + 12, 20)));
}

}  // namespace
}  // namespace vestrel::fuzz

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // One mutation in four keeps whatever checksums it made, so damaged headers are read too.
    if (seed % 4 != 0) {
        vestrel::fuzz::SealHeaders(data, size);
    }
    return size;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An archive may unpack to far more than it holds: writes beyond 64 MiB fail (EFBIG), as
    // on a full disk, instead of filling the machine's.
    const rlimit limit{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    vestrel::fuzz::Sandbox& sandbox = vestrel::fuzz::TheSandbox();
    std::filesystem::create_directory(sandbox.outside);
    std::filesystem::create_directory(sandbox.nest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vestrel;
    using namespace vestrel::fuzz;
    Sandbox& sandbox = TheSandbox();
    WriteBytes(sandbox.archive, {reinterpret_cast<const char*>(data), size});
    MakeGameFolder(sandbox.game);
    try {
        ExtractArchive(sandbox.archive, sandbox.game);
    } catch (const Error& error) {
        // Refused or failed: the checks below hold all the same. FUZZ_VERBOSE=1 shows why, to
        // see which paths a corpus reaches.
        static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
        if (verbose) {
            std::fprintf(stderr, "extraction failed: %s\n", error.what());
        }
    }
    FUZZ_REQUIRE(
        Names(sandbox.root.Path()) == (std::set<std::string>{"archive.7z", "nest", "outside"}),
        "something was written beside the sandbox's folders");
    FUZZ_REQUIRE(Names(sandbox.outside).empty(), "something was written outside the game folder");
    FUZZ_REQUIRE(Names(sandbox.nest) == std::set<std::string>{"game"},
                 "something was written beside the game folder");
    CheckGameFolder(sandbox);
    fs::remove_all(sandbox.game);
    return 0;
}
