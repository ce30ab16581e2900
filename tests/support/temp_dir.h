// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes; plus small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Writes bytes to file, creating its folders.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);
// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace vestrel::test
