// What starting programs shares on every system: see run_file.h.
#include "run_file.h"

#include "ascii.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vestrel {

bool IsWindowsProgram(const std::filesystem::path& file) {
    const std::string extension = AsciiLowered(file.extension().string());
    if (extension == ".exe" || extension == ".bat" || extension == ".com") {
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace vestrel
