// The compiled-in pictures: sizes, key colours, an outline cut cleanly at the key colour,
// buttons that match the background under them, and a generator that reproduces them.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "Art.h"

using namespace vestrel;

namespace {

// The compiled-in pictures are loaded through the art functions and judged by exact pixel values,
// so the tests depend on lossless images and on the coordinates in Art.h. The top left pixel of a
// window picture serves as its key colour, the colour outside the outline. Outline, openings and
// button areas are checked against it or against the background, icons by their alpha. The last
// test runs the generator and compares its output with the compiled-in pictures.
int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// Key-coloured pixels that cannot be reached from the picture's border through other
// key-coloured pixels: the openings inside the drawing.
std::vector<QPoint> Openings(const QImage& image) {
    const QRgb key = image.pixel(0, 0);
    const int w = image.width();
    const int h = image.height();
    // One flag per pixel, row by row: pixel (x, y) is at y * w + x.
    std::vector<char> reached(static_cast<size_t>(w * h), 0);
    std::vector<QPoint> stack;
    const auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        auto&& cell = reached[static_cast<size_t>(y * w + x)];
        if (cell || image.pixel(x, y) != key)
            return;
        // Marked when pushed, not when popped, so a pixel enters the stack at most once and the
        // fill ends.
        cell = 1;
        stack.emplace_back(x, y);
    };
    // The fill starts from the key pixels on all four edges, because the drawing may divide the
    // outside into separate parts.
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        // Only the four direct neighbours are followed, so key pixels that touch the outside just
        // at a corner still count as an opening.
        push(p.x() + 1, p.y());
        push(p.x() - 1, p.y());
        push(p.x(), p.y() + 1);
        push(p.x(), p.y() - 1);
    }
    std::vector<QPoint> openings;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (image.pixel(x, y) == key && !reached[static_cast<size_t>(y * w + x)]) {
                openings.emplace_back(x, y);
            }
        }
    }
    return openings;
}

// RGB32 gives every pixel full alpha, as QColor::rgb() does for an opaque colour, so pixels and
// whole images can be compared with ==.
QImage Rgb(const char* name) {
    return art::LoadImage(name).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ArtTest : public QObject {
    Q_OBJECT

private slots:
    void WindowPictures_data();
    void WindowPictures();
    void MainOutline();
    void ButtonPictures();
    void Icon_data();
    void Icon();
    void ProgramIconHasEverySize();
    void PicturesForScaledScreensAreTwiceAsLarge();
    void GeneratorReproducesThePictures();
    void PreloadedPicturesAreQtsOwn();
};

// The pictures decoded ahead, off Qt, are pixel for pixel and format for format what Qt reads
// from the same resources; once dropped, Qt reads them again.
void ArtTest::PreloadedPicturesAreQtsOwn() {
    std::vector<const char*> names = {art::kBackground};
    for (const art::ButtonArt* button : art::kButtons) {
        names.insert(names.end(), {button->picture, button->pic, button->picUp, button->picDown});
    }
    art::PreloadMainWindowArt();
    for (const char* name : names) {
        const QImage preloaded = art::LoadImage(name);
        const QImage qt(QString::fromLatin1(name));
        QVERIFY2(!qt.isNull(), name);
        QCOMPARE(preloaded.format(), qt.format());
        QVERIFY2(preloaded == qt, name);
    }
    art::DropPreloadedArt();
    QVERIFY(art::LoadImage(art::kBackground) == QImage(QString::fromLatin1(art::kBackground)));
}

void ArtTest::WindowPictures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("key");
    QTest::newRow("main") << QString::fromLatin1(art::kBackground) << art::kBackgroundSize
                          << QColor(0, 255, 0);
    QTest::newRow("dialog") << QString::fromLatin1(art::kOptionsBackground)
                            << art::kOptionsBackgroundSize << QColor(0, 255, 24);
}

void ArtTest::WindowPictures() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QColor, key);
    const QImage image = Rgb(name.toLatin1().constData());
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(0, 0), key);
    // A clean cut: no pixel but the key pixels comes near the key colour, so no blended
    // fringe of it shows along the outline.
    int near = 0;
    int keyPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == key.rgb()) {
                // The distance is the sum of the three channel differences. Against the key (0,
                // 255, 0), a half blend with black, (0, 127, 0), is 128 away and counts as fringe;
                // mid grey (128, 128, 128) is 383 away and passes.
                ++keyPixels;
            } else if (Distance(p, key.rgb()) < 240) {
                ++near;
            }
        }
    }
    QCOMPARE(near, 0);
    QVERIFY(keyPixels > 0);
}

void ArtTest::MainOutline() {
    const QImage image = Rgb(art::kBackground);
    const QRgb key = image.pixel(0, 0);
    const auto isKey = [&](int x, int y) { return image.pixel(x, y) == key; };
    // Margins: 5 pixels at the sides, 4 at the bottom, 9 at the top away from the crest.
    for (int y : {100, 300, 500}) {
        for (int x = 0; x < 5; ++x) {
            QVERIFY(isKey(x, y));
            // At x = 4 this looks at column 795, so the drawing has to span columns 5 to 794 in
            // these rows.
            QVERIFY(isKey(799 - x, y));
        }
        QVERIFY(!isKey(5, y));
        QVERIFY(!isKey(794, y));
    }
    for (int x : {100, 600}) {
        for (int y = 0; y < 9; ++y) {
            QVERIFY(isKey(x, y));
        }
        QVERIFY(!isKey(x, 9));
        // Rows 595 to 598 are the bottom margin, and row 594 is the last one drawn.
        for (int y = 595; y < 599; ++y) {
            QVERIFY(isKey(x, y));
        }
        QVERIFY(!isKey(x, 594));
    }
    // The crest reaches the top edge at the centre and has small openings, all in it.
    QVERIFY(!isKey(400, 0));
    const auto openings = Openings(image);
    QVERIFY(!openings.empty());
    for (const QPoint& p : openings) {
        // This allows rows 0 to 19 and columns 241 to 559; a key pixel enclosed anywhere else is a
        // hole in the drawing.
        QVERIFY2(p.y() < 20 && std::abs(p.x() - 400) < 160,
                 qPrintable(QStringLiteral("opening at %1,%2").arg(p.x()).arg(p.y())));
    }
    // The news area and the bar troughs: nothing of the key colour, black troughs.
    for (const QRect& r : {art::kNewsRect, art::kGauge1Rect, art::kGauge2Rect}) {
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                QVERIFY(!isKey(x, y));
            }
        }
    }
    for (const QRect& r : {art::kGauge1Rect, art::kGauge2Rect}) {
        // The expected image has the same size and format as the copy, so the comparison covers
        // each pixel of the trough.
        QCOMPARE(image.copy(r), [&] {
            QImage black(r.size(), QImage::Format_RGB32);
            black.fill(Qt::black);
            return black;
        }());
    }
}

void ArtTest::ButtonPictures() {
    const QImage background = Rgb(art::kBackground);
    for (const art::ButtonArt* button : art::kButtons) {
        const QImage pic = Rgb(button->pic);
        const QImage up = Rgb(button->picUp);
        const QImage down = Rgb(button->picDown);
        QCOMPARE(pic.size(), button->rect.size());
        QCOMPARE(up.size(), button->rect.size());
        QCOMPARE(down.size(), button->rect.size());
        QVERIFY(pic != up);
        QVERIFY(pic != down);
        // The button's picture field has to show the same image as pic, its resting state.
        QCOMPARE(Rgb(button->picture), pic);
        // Compared by address, so kButtons has to point at kImgBtn1 itself and not at a copy.
        if (button == &art::kImgBtn1) {
            // The background shows the grey medallion where the start button hides.
            QVERIFY(background.copy(button->rect) != pic);
        } else {
            // The resting button equals the background beneath it, so showing or hiding it changes
            // nothing on screen.
            QCOMPARE(background.copy(button->rect), pic);
        }
    }
}

void ArtTest::Icon_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name");
    for (const art::IconArt& icon : art::kIcons) {
        QTest::newRow(qPrintable(QString::number(icon.size)))
            << icon.size << QString::fromLatin1(icon.name);
    }
}

void ArtTest::Icon() {
    QFETCH(int, size);
    QFETCH(QString, name);
    const QImage icon = art::LoadImage(name.toLatin1().constData());
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // A round medallion: clear corners, an opaque face, the silver V in the middle.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)}) {
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    }
    int opaque = 0;
    int silver = 0;
    // The middle half in each direction: a 16-pixel icon is scanned from 4 to 11, which makes 64
    // pixels. All 64 must be opaque, and more than 4 of them silver.
    for (int y = size / 4; y < size * 3 / 4; ++y) {
        for (int x = size / 4; x < size * 3 / 4; ++x) {
            const QRgb p = icon.pixel(x, y);
            opaque += qAlpha(p) == 255;
            silver += qRed(p) > 140 && qGreen(p) > 140 && qBlue(p) > 150;
        }
    }
    QCOMPARE(opaque, (size / 2) * (size / 2));
    QVERIFY2(silver > size * size / 64, qPrintable(QString::number(silver)));
}

void ArtTest::ProgramIconHasEverySize() {
    const QIcon icon = art::ProgramIcon();
    for (const art::IconArt& art : art::kIcons) {
        QVERIFY(icon.availableSizes().contains(QSize(art.size, art.size)));
        // QIcon does not enlarge a pixmap beyond its source, so getting the exact size back shows
        // that a picture large enough is present.
        QCOMPARE(icon.pixmap(art.size).size(), QSize(art.size, art.size));
    }
}

namespace {

// The window pictures, by resource name.
std::vector<const char*> WindowPictureNames() {
    std::vector<const char*> names = {art::kBackground, art::kOptionsBackground};
    for (const art::ButtonArt* button : art::kButtons) {
        names.insert(names.end(), {button->pic, button->picUp, button->picDown, button->picture});
    }
    return names;
}

QString FileName(const char* resource) {
    return QString::fromLatin1(resource).section(QLatin1Char('/'), -1);
}

QImage TwiceAsLarge(const char* resource) {
    return QImage(QDir(QStringLiteral(VESTREL_RESOURCES_DIR "/2x")).filePath(FileName(resource)))
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The same drawing on a grid twice as fine: the size doubles, the key colour and the outline
// stay where they were (a key pixel at 100 % is a block of four at 200 %, but along the
// anti-aliased edge), and a button's picture matches the background under it.
void ArtTest::PicturesForScaledScreensAreTwiceAsLarge() {
    for (const char* name : WindowPictureNames()) {
        const QImage single = Rgb(name);
        const QImage twice = TwiceAsLarge(name);
        QVERIFY2(!twice.isNull(), qPrintable(FileName(name)));
        QCOMPARE(twice.size(), single.size() * 2);
    }
    for (const char* name : {art::kBackground, art::kOptionsBackground}) {
        const QImage single = Rgb(name);
        const QImage twice = TwiceAsLarge(name);
        const QRgb key = single.pixel(0, 0);
        QCOMPARE(twice.pixel(0, 0), key);
        int differ = 0;
        int keyPixels = 0;
        for (int y = 0; y < single.height(); ++y) {
            for (int x = 0; x < single.width(); ++x) {
                const bool cut = single.pixel(x, y) == key;
                keyPixels += cut;
                int cutTwice = 0;
                for (int d = 0; d < 4; ++d) {
                    cutTwice += twice.pixel(2 * x + d % 2, 2 * y + d / 2) == key;
                }
                differ += cut ? cutTwice < 2 : cutTwice > 2;
            }
        }
        QVERIFY2(differ * 20 < keyPixels, qPrintable(QString::number(differ)));
    }
    const QImage background = TwiceAsLarge(art::kBackground);
    for (const art::ButtonArt* button : art::kButtons) {
        if (QLatin1String(button->pic) == QLatin1String(button->picture)) {
            const QRect at(button->rect.topLeft() * 2, button->rect.size() * 2);
            QCOMPARE(TwiceAsLarge(button->pic), background.copy(at));
        }
    }
}

void ArtTest::GeneratorReproducesThePictures() {
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).filePath("../../tools/art/vestrel-make-art");
    if (!QFileInfo::exists(tool)) {
        QSKIP("vestrel-make-art is not built");
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess run;
    run.start(tool, {out.path()});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    for (const char* name : WindowPictureNames()) {
        const QString file = FileName(name);
        const QImage made =
            QImage(QDir(out.path()).filePath(file)).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(made == Rgb(name), qPrintable(file));
        const QImage madeTwice = QImage(QDir(out.path()).filePath(QStringLiteral("2x/") + file))
                                     .convertToFormat(QImage::Format_RGB32);
        QVERIFY2(madeTwice == TwiceAsLarge(name), qPrintable(QStringLiteral("2x/") + file));
    }
    for (const art::IconArt& icon : art::kIcons) {
        const QString file = QString::fromLatin1(icon.name).section(QLatin1Char('/'), -1);
        const QImage made =
            QImage(QDir(out.path()).filePath(file)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(made == art::LoadImage(icon.name).convertToFormat(QImage::Format_ARGB32),
                 qPrintable(file));
    }
}

// The macro creates the application object before the tests run; pixmaps and applicationDirPath()
// need it. The moc output follows because the class is declared in this source file.
QTEST_MAIN(ArtTest)
#include "art_test.moc"
