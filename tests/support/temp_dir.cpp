// Temporary folders and file helpers for tests: see temp_dir.h.
#include "temp_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "utf16.h"

namespace vestrel::test {

// Gives each test its own randomly named folder, which the destructor removes with everything in
// it, and reads and writes whole files as raw bytes. Creating a folder and the file helpers throw
// on failure, while cleaning up ignores errors, since a destructor must not throw.
TempDir::TempDir() {
    // create_directory tells a new folder from an existing one, so a taken name is never shared.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The mask keeps 48 bits, which is 12 hex digits; with the 13-character prefix and the
        // terminator the name takes 26 of the 32 bytes.
        std::snprintf(name, sizeof name, "vestrel-test-%012llx",
                      static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
        if (std::filesystem::create_directory(base / name)) {
            m_path = base / name;
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + Utf8FromPath(base));
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
    // A publication into this folder keeps its history of old versions beside it, by default
    // (the folder's name + ".history"): it goes with the folder.
    std::filesystem::path history = m_path;
    history += ".history";
    std::filesystem::remove_all(history, ignored);
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    // A bare file name has an empty parent path, which is no folder to create.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + Utf8FromPath(file));
    }
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + Utf8FromPath(file));
    }
    // Binary mode and stream-buffer iterators keep line ends, blanks and zero bytes as they are;
    // an empty file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vestrel::test
