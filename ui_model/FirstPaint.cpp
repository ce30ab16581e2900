// The first-paint timing hook: see FirstPaint.h.
#include "FirstPaint.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vestrel {

void ReportFirstPaint() {
    const char* path = std::getenv(kReportFirstPaintVariable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // Written under another name and renamed, so a reader never sees half a number.
    const std::string temporary = std::string(path) + ".part";
    if (std::FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(file, "%lld\n", ns);
        if (std::fclose(file) == 0) {
            std::rename(temporary.c_str(), path);
        }
    }
}

}  // namespace vestrel
