// Fuzz target: any text as a list path. The validity rule holds exactly (not empty, no leading
// separator, no ":", no ".." name, and no NUL, which would cut the name the system sees), and
// every path it accepts resolves, without regard to letter case, to a place under the game
// folder, component for component.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "paths.h"
#include "update_list.h"

namespace vestrel::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

bool RuleAccepts(std::string_view path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' ||
        path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    for (const std::string& part : Components(path)) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// A game folder with folders and files in other letter cases than the lists use.
const fs::path& GameFolder() {
    static TempFolder folder("vestrel-fuzz-path");
    static const bool made = [] {
        const fs::path& base = folder.Path();
        fs::create_directories(base / "System" / "Textures");
        fs::create_directories(base / "system-EU");
        fs::create_directories(base / "Data" / "Sub");
        WriteBytes(base / "System" / "L2.ini", "x");
        WriteBytes(base / "Data" / "Sub" / "File.TXT", "x");
        WriteBytes(base / "data.bin", "x");
        return true;
    }();
    (void)made;
    return folder.Path();
}

}  // namespace
}  // namespace vestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vestrel;
    using namespace vestrel::fuzz;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const bool valid = IsValidListPath(path);
    FUZZ_REQUIRE(valid == RuleAccepts(path), "the validity rule disagrees", Printable(path));
    if (!valid) {
        return 0;
    }

    const fs::path& base = GameFolder();
    const fs::path resolved = ResolveRelative(base, path);
    // What the system is handed: the name up to its first NUL.
    const fs::path seen = fs::path(std::string(resolved.c_str())).lexically_normal();
    const fs::path relative = seen.lexically_relative(base.lexically_normal());
    FUZZ_REQUIRE(!relative.empty() && *relative.begin() != "..",
                 "a valid path resolves outside the game folder",
                 Printable(path) + " -> " + Printable(seen.string()));

    // The same names, each either as spelt or as an existing entry in another case.
    std::vector<std::string> wanted;
    for (const std::string& part : Components(path)) {
        if (!part.empty()) {
            wanted.push_back(part);
        }
    }
    std::vector<std::string> got;
    for (const auto& part : resolved.lexically_relative(base)) {
        got.push_back(part.string());
    }
    if (wanted.empty()) {
        FUZZ_REQUIRE(resolved == base, "a path of separators only moved off the game folder");
        return 0;
    }
    FUZZ_REQUIRE(got.size() == wanted.size(), "the resolution changed the number of names",
                 Printable(path) + " -> " + Printable(resolved.string()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        FUZZ_REQUIRE(EqualNoCase(got[i], wanted[i]), "the resolution changed a name",
                     Printable(wanted[i]) + " -> " + Printable(got[i]));
    }
    return 0;
}
