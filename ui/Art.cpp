// Loading the compiled-in pictures.
#include "Art.h"

#include <png.h>

#include <QResource>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ImgBtn.h"

// The resources live in a static library, where nothing would pull their registration into
// a program; this reference does, and it has to stand outside any namespace.
static void InitVestrelResources() {
    Q_INIT_RESOURCE(vestrel);
}

namespace vestrel::art {

namespace {

void RegisterResources() {
    static const bool registered = [] {
        InitVestrelResources();
        return true;
    }();
    (void)registered;
}

// The main window's pictures decoded ahead (PreloadMainWindowArt) until DropPreloadedArt.
// The thread that decodes them touches nothing of Qt: it starts before the application
// object, whose construction changes what Qt's image readers consult, so it reads the
// pictures' bytes, fetched beforehand, with libpng.
struct Decoded {
    std::vector<uchar> pixels;  // 32-bit pixels as QImage::Format_(A)RGB32 holds them
    int width = 0;
    int height = 0;
    bool alpha = false;
};

struct Source {
    std::string name;
    const uchar* data;
    qint64 size;
};

// The pictures of the launcher are 8-bit RGB or RGBA, not interlaced, without colour space
// chunks: for those libpng's result is exactly Qt's. Anything else is left to Qt.
bool PlainPng(const uchar* data, qint64 size) {
    static constexpr uchar kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 33 || std::memcmp(data, kSignature, sizeof kSignature) != 0 ||
        std::memcmp(data + 12, "IHDR", 4) != 0) {
        return false;
    }
    const uchar depth = data[24];
    const uchar colour = data[25];
    const uchar interlace = data[28];
    if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
        return false;
    }
    for (qint64 at = 8; at + 8 <= size;) {
        const quint32 length = (quint32(data[at]) << 24) | (quint32(data[at + 1]) << 16) |
                               (quint32(data[at + 2]) << 8) | quint32(data[at + 3]);
        const char* type = reinterpret_cast<const char*>(data + at + 4);
        for (const char* colourSpace : {"gAMA", "sRGB", "iCCP", "cHRM", "sBIT", "tRNS"}) {
            if (std::memcmp(type, colourSpace, 4) == 0) {
                return false;
            }
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            return true;  // the chunks that matter come before the pixels
        }
        at += 12 + static_cast<qint64>(length);
    }
    return false;
}

std::optional<Decoded> DecodePng(const Source& source) {
    if (!PlainPng(source.data, source.size)) {
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, source.data,
                                         static_cast<png_size_t>(source.size)) == 0) {
        return std::nullopt;
    }
    Decoded decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Blue, green, red, alpha in memory: a little-endian (A)RGB32 pixel.
    image.format = PNG_FORMAT_BGRA;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

struct Preloaded {
    ~Preloaded() {
        if (thread.joinable()) {
            thread.join();  // never decoding while the program's statics go
        }
    }
    std::mutex mutex;
    std::shared_future<std::map<std::string, Decoded>> decoded;
    std::map<std::string, QImage> images;  // taken from decoded, on the UI thread
    std::thread thread;
};

Preloaded& Preload() {
    static Preloaded preloaded;
    return preloaded;
}

}  // namespace

void PreloadMainWindowArt() {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are (A)RGB32 pixels");
    RegisterResources();
    std::vector<Source> sources;
    std::vector<const char*> names = {kBackground};
    for (const ButtonArt* button : kButtons) {
        names.insert(names.end(), {button->picture, button->pic, button->picUp, button->picDown});
    }
    for (const char* name : names) {
        const QResource resource(QString::fromLatin1(name));
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
            sources.push_back({name, resource.data(), resource.size()});
        }
    }
    Preloaded& preloaded = Preload();
    std::lock_guard lock(preloaded.mutex);
    std::packaged_task<std::map<std::string, Decoded>()> decode([sources = std::move(sources)] {
        std::map<std::string, Decoded> decoded;
        for (const Source& source : sources) {
            if (decoded.count(source.name) == 0) {
                if (std::optional<Decoded> picture = DecodePng(source)) {
                    decoded.emplace(source.name, std::move(*picture));
                }
            }
        }
        return decoded;
    });
    preloaded.decoded = decode.get_future().share();
    preloaded.thread = std::thread(std::move(decode));
}

void DropPreloadedArt() {
    Preloaded& preloaded = Preload();
    std::lock_guard lock(preloaded.mutex);
    if (preloaded.thread.joinable()) {
        preloaded.thread.join();
    }
    preloaded.decoded = {};
    preloaded.images.clear();
}

QImage LoadImage(const char* name) {
    RegisterResources();
    {
        Preloaded& preloaded = Preload();
        std::lock_guard lock(preloaded.mutex);
        if (const auto image = preloaded.images.find(name); image != preloaded.images.end()) {
            return image->second;
        }
        if (preloaded.decoded.valid()) {
            const std::map<std::string, Decoded>& decoded = preloaded.decoded.get();
            if (const auto found = decoded.find(name); found != decoded.end()) {
                const Decoded& picture = found->second;
                // Copied once: the decoded bytes stay with the thread's result.
                QImage image =
                    QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 4,
                           picture.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                        .copy();
                preloaded.images.emplace(name, image);
                return image;
            }
        }
    }
    return QImage(QString::fromLatin1(name));
}

QIcon ProgramIcon() {
    RegisterResources();
    QIcon icon;
    for (const IconArt& art : kIcons) {
        // With its size given, a picture is read only when a size near it is asked for.
        icon.addFile(QString::fromLatin1(art.name), QSize(art.size, art.size));
    }
    return icon;
}

QPixmap LoadPixmap(const char* name) {
    return QPixmap::fromImage(LoadImage(name));
}

void LoadButton(TImgBtn& button, const ButtonArt& art) {
    button.setGeometry(art.rect);
    button.LoadPictures(LoadPixmap(art.picture), LoadPixmap(art.pic), LoadPixmap(art.picUp),
                        LoadPixmap(art.picDown));
}

}  // namespace vestrel::art
