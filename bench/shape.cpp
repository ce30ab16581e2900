// Building a window's outline from the real 800 x 599 background: our one pass over the
// pixels against the reference that subtracts a 1 x 1 region for every key-coloured pixel
// (visiting the pixels column by column, as a per-pixel read does), in one run.
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Art.h"
#include "ShapedForm.h"

namespace {

using Clock = std::chrono::steady_clock;

QRegion ReferenceRegion(const QImage& picture) {
    const QRgb key = picture.pixel(0, 0);
    const int width = picture.width();
    QRegion region(0, 0, width, picture.height());
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (picture.pixel(x, y) == key) {
                const QRegion hole(x, y, 1, 1);
                region -= hole;
            }
        }
    }
    return region;
}

template <class F>
double MedianSeconds(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QImage picture =
        vestrel::art::LoadImage(vestrel::art::kBackground).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "bench_shape: background picture missing\n");
        return 1;
    }
    int keyPixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            keyPixels += picture.pixel(x, y) == picture.pixel(0, 0) ? 1 : 0;
        }
    }

    QRegion ours;
    QRegion reference;
    const double oneSeconds = MedianSeconds(41, [&] { ours = vestrel::ShapeRegion(picture); });
    const double referenceSeconds = MedianSeconds(5, [&] { reference = ReferenceRegion(picture); });
    const bool equal = ours == reference;
    const double speedup = referenceSeconds / oneSeconds;

    std::printf("picture: %dx%d, %d key-coloured pixels\n", picture.width(), picture.height(),
                keyPixels);
    std::printf("one pass (ShapeRegion), median of 41: %.3f ms, %d rectangles\n", oneSeconds * 1e3,
                ours.rectCount());
    std::printf("reference (1x1 subtraction per key pixel), median of 5: %.3f ms, %d rectangles\n",
                referenceSeconds * 1e3, reference.rectCount());
    std::printf("same region: %s\n", equal ? "yes" : "NO");
    // Goal: an order of magnitude. The reference grows more costly with every hole; the one
    // pass costs a fixed amount per pixel.
    std::printf("target shape_speedup: %.1f (goal >= 10) %s\n", speedup,
                equal && speedup >= 10 ? "met" : "missed");
    return equal ? 0 : 1;
}
