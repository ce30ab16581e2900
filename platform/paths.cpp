// What path resolution shares on every system: see paths.h.
#include "paths.h"

namespace vestrel {

std::string SpelledRelative(std::string_view relative) {
    // Built as text: a run forms one per listed file, and appending path by path parses the
    // whole path again at every component.
    std::string result;
    result.reserve(relative.size());
    for (;;) {
        const auto at = relative.find_first_of("\\/");
        const std::string_view component = relative.substr(0, at);
        if (!component.empty()) {
            if (!result.empty()) {
                result += '/';
            }
            result += component;
        }
        if (at == std::string_view::npos) {
            return result;
        }
        relative = relative.substr(at + 1);
    }
}

}  // namespace vestrel
