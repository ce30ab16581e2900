// The walk below a root that every system's OpenFolderBeneath takes: see beneath.h.
#include "beneath.h"

namespace vestrel {

bool ComponentsBelow(const std::filesystem::path& root, const std::filesystem::path& folder,
                     std::vector<std::filesystem::path>& out) {
    const std::filesystem::path relative =
        folder.is_absolute() ? folder.lexically_relative(root) : folder;
    if (relative.empty()) {
        return false;
    }
    for (const std::filesystem::path& part : relative.lexically_normal()) {
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            out.push_back(part);
        }
    }
    return true;
}

}  // namespace vestrel
