// The picture outline of the shaped windows, their background, and the drag: which presses
// start it and how the window follows the cursor.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Art.h"
#include "ImgBtn.h"
#include "ShapedForm.h"

using namespace vestrel;

Q_DECLARE_METATYPE(std::function<QWidget*(QWidget*)>)

namespace {

// Which pixels a region covers, worked out from its rectangles (QRegion::contains per pixel
// would be too slow for the real pictures). Overlapping rectangles would be a broken region.
std::vector<bool> Covered(const QRegion& region, QSize size, bool* overlap) {
    std::vector<bool> covered(static_cast<size_t>(size.width() * size.height()), false);
    *overlap = false;
    for (const QRect& r : region) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (x < 0 || y < 0 || x >= size.width() || y >= size.height()) {
                    *overlap = true;  // outside the picture counts as broken too
                    continue;
                }
                auto&& cell = covered[static_cast<size_t>(y * size.width() + x)];
                *overlap = *overlap || cell;
                cell = true;
            }
        }
    }
    return covered;
}

// Small pictures drawn from rows of characters, one character a pixel.
QImage Fixture(const std::vector<const char*>& rows, const std::function<QRgb(char)>& colour) {
    const int w = static_cast<int>(std::strlen(rows[0]));
    QImage image(w, static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, colour(rows[static_cast<size_t>(y)][x]));
        }
    }
    return image;
}

QRgb Palette(char c) {
    switch (c) {
        case 'k':
            return qRgb(0, 255, 0);  // the key colour of the main window
        case 'r':
            return qRgb(1, 255, 0);  // one off in red
        case 'g':
            return qRgb(0, 254, 0);  // one off in green
        case 'b':
            return qRgb(0, 255, 1);  // one off in blue
        case 'K':
            return qRgb(0, 255, 24);  // the dialog's key colour
        case 'w':
            return qRgb(255, 255, 255);
        default:
            return qRgb(20, 30, 60);
    }
}

constexpr QPoint kFormPos(300, 200);

}  // namespace

class ShapedFormTest : public QObject {
    Q_OBJECT

private slots:
    void RegionIsEveryPixelNotOfTheKeyColour_data();
    void RegionIsEveryPixelNotOfTheKeyColour();
    void FormTakesOutlineAndBackground();
    void PictureOfOnlyTheKeyColourLeavesNothing();
    void DragArithmetic_data();
    void DragArithmetic();
    void DragByRealEvents();
    void WhichPressesDrag_data();
    void WhichPressesDrag();
    void DisabledFormTakesNoPress();
};

void ShapedFormTest::RegionIsEveryPixelNotOfTheKeyColour_data() {
    QTest::addColumn<QImage>("picture");
    // Inside the drawing too: no flood fill from the edges.
    QTest::newRow("key colour inside the drawing")
        << Fixture({"kkkkkk", "kxxxxk", "kxkkxk", "kxxxkk", "kkkkkk"}, Palette);
    QTest::newRow("only the top-left pixel of the key colour")
        << Fixture({"kxxx", "xxxx", "xxxx"}, Palette);
    QTest::newRow("colours one off in a single channel stay")
        << Fixture({"krgb", "rkgb", "bbbk"}, Palette);
    QTest::newRow("key colour read from the picture, not fixed")
        << Fixture({"KKkK", "KwkK", "KKKK"}, Palette);
    QTest::newRow("a picture in a format with alpha")
        << Fixture({"kkk", "kwk", "kkw"}, Palette).convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("real main background") << art::LoadImage(art::kBackground);
    QTest::newRow("real dialog background") << art::LoadImage(art::kOptionsBackground);
}

void ShapedFormTest::RegionIsEveryPixelNotOfTheKeyColour() {
    QFETCH(QImage, picture);
    QVERIFY(!picture.isNull());
    const QRegion region = ShapeRegion(picture);
    bool broken = false;
    const auto covered = Covered(region, picture.size(), &broken);
    QVERIFY(!broken);
    const QRgb key = picture.pixel(0, 0) & 0xffffff;
    int mismatches = 0;
    QPoint first;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const bool kept = (picture.pixel(x, y) & 0xffffff) != key;
            if (kept != covered[static_cast<size_t>(y * picture.width() + x)]) {
                if (mismatches++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
    }
    QVERIFY2(mismatches == 0, qPrintable(QStringLiteral("%1 pixels wrong, first at %2,%3")
                                             .arg(mismatches)
                                             .arg(first.x())
                                             .arg(first.y())));
}

void ShapedFormTest::FormTakesOutlineAndBackground() {
    const QImage picture = Fixture({"kkkkkk", "kxxxxk", "kxkkxk", "kwxxkk", "kkkkkk"}, Palette);
    TShapedForm form;
    form.resize(picture.size());
    QPalette colours = form.palette();
    colours.setColor(QPalette::Window, QColor(10, 200, 30));
    form.setPalette(colours);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Before shaping: a plain rectangle in the form colour.
    QVERIFY(!form.IsShaped());
    QVERIFY(form.mask().isEmpty());
    QCOMPARE(form.grab().toImage().pixelColor(2, 2), QColor(10, 200, 30));

    form.ShapeFormFromPicture(picture);
    QVERIFY(form.IsShaped());
    QCOMPARE(form.mask(), ShapeRegion(picture));
    // The picture is the background at its own size.
    const QImage shown = form.grab().toImage();
    for (const QPoint p : {QPoint(1, 1), QPoint(1, 3), QPoint(2, 3), QPoint(4, 2)}) {
        QCOMPARE(shown.pixel(p) & 0xffffff, picture.pixel(p) & 0xffffff);
    }
}

void ShapedFormTest::PictureOfOnlyTheKeyColourLeavesNothing() {
    const QImage picture = Fixture({"kkk", "kkk"}, Palette);
    TShapedForm form;
    form.resize(picture.size());
    form.ShapeFormFromPicture(picture);
    // Qt reads an empty mask as "no mask"; the window must still be all cut out.
    QVERIFY2(!form.mask().isEmpty(), "mask cleared");
    QVERIFY2(!form.mask().intersects(form.rect()),
             qPrintable(QStringLiteral("%1 pixels left")
                            .arg(form.mask().intersected(form.rect()).rectCount())));
}

void ShapedFormTest::DragArithmetic_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("grab");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("expected");
    const auto left = static_cast<int>(Qt::LeftButton);
    QTest::newRow("one move") << left << QPoint(10, 20) << QList<QPoint>{{15, 18}}
                              << kFormPos + QPoint(5, -2);
    QTest::newRow("each move is relative to the moved window")
        << left << QPoint(10, 20) << QList<QPoint>{{15, 18}, {12, 25}, {10, 20}}
        << kFormPos + QPoint(5 + 2, -2 + 5);
    QTest::newRow("right button drags too")
        << static_cast<int>(Qt::RightButton) << QPoint(50, 40) << QList<QPoint>{{20, 100}}
        << kFormPos + QPoint(-30, 60);
    QTest::newRow("middle button drags too") << static_cast<int>(Qt::MiddleButton) << QPoint(0, 0)
                                             << QList<QPoint>{{-7, 3}} << kFormPos + QPoint(-7, 3);
    QTest::newRow("no button, no drag")
        << 0 << QPoint(10, 20) << QList<QPoint>{{15, 18}, {40, 40}} << kFormPos;
}

void ShapedFormTest::DragArithmetic() {
    QFETCH(int, button);
    QFETCH(QPoint, grab);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, expected);
    TShapedForm form;
    form.resize(100, 100);
    form.move(kFormPos);
    QVERIFY(!form.Draging);
    if (button != 0) {
        form.FormMouseDown(static_cast<Qt::MouseButton>(button), grab);
        QVERIFY(form.Draging);
        QCOMPARE(QPoint(form.X0, form.Y0), grab);
    }
    for (const QPoint& p : moves) {
        form.FormMouseMove(p);
    }
    QCOMPARE(form.pos(), expected);
    form.FormMouseUp(Qt::LeftButton, QPoint());
    QVERIFY(!form.Draging);
    form.FormMouseMove(QPoint(90, 90));
    QCOMPARE(form.pos(), expected);
}

void ShapedFormTest::DragByRealEvents() {
    TShapedForm form;
    form.resize(100, 80);
    form.move(kFormPos);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWindow* window = form.windowHandle();

    QTest::mousePress(window, Qt::RightButton, {}, QPoint(30, 30));
    QVERIFY(form.Draging);
    QTest::mouseMove(window, QPoint(40, 25));
    QCOMPARE(form.pos(), kFormPos + QPoint(10, -5));
    // The window followed the cursor, which is back over the grabbed point. (QTest takes
    // window positions: giving the old one would be a second move of the cursor.)
    QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(30, 30));
    QVERIFY(!form.Draging);
    QTest::mouseMove(window, QPoint(60, 60));
    QCOMPARE(form.pos(), kFormPos + QPoint(10, -5));
    form.move(kFormPos);

    // A cut-out pixel is not the window: a press there starts nothing.
    form.ShapeFormFromPicture(
        Fixture({"kkkkk", "kxxxk", "kxxxk", "kkkkk"}, Palette).scaled(100, 80));
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!form.Draging);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 40));
    QVERIFY(form.Draging);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(50, 40));
}

void ShapedFormTest::WhichPressesDrag_data() {
    // Each case puts one child at (20, 20, 40, 20) on the form and presses on it.
    using Make = std::function<QWidget*(QWidget*)>;
    QTest::addColumn<Make>("make");
    QTest::addColumn<bool>("drags");
    QTest::newRow("the form's own surface") << Make([](QWidget*) { return nullptr; }) << true;
    QTest::newRow("picture button") << Make([](QWidget* f) { return new TImgBtn(f); }) << false;
    QTest::newRow("hidden picture button") << Make([](QWidget* f) {
        auto* b = new TImgBtn(f);
        b->hide();
        return b;
    }) << true;
    QTest::newRow("disabled picture button") << Make([](QWidget* f) {
        auto* b = new TImgBtn(f);
        b->setEnabled(false);
        return b;
    }) << true;
    QTest::newRow("label") << Make([](QWidget* f) {
        return new SolidLabel(QStringLiteral("File Download"), f);
    }) << false;
    QTest::newRow("disabled label") << Make([](QWidget* f) {
        auto* l = new SolidLabel(QStringLiteral("File Download"), f);
        l->setEnabled(false);
        return l;
    }) << true;
    QTest::newRow("gauge-like control")
        << Make([](QWidget* f) { return new MouseSolid<QWidget>(f); }) << false;
}

void ShapedFormTest::WhichPressesDrag() {
    using Make = std::function<QWidget*(QWidget*)>;
    QFETCH(Make, make);
    QFETCH(bool, drags);
    TShapedForm form;
    form.resize(100, 80);
    form.move(kFormPos);
    if (QWidget* child = make(&form)) {
        child->setGeometry(20, 20, 40, 20);
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWindow* window = form.windowHandle();
    QTest::mouseMove(window, QPoint(30, 30));
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(form.Draging, drags);
    // The drag goes on over the child, which keeps passing the moves on.
    QTest::mouseMove(window, QPoint(35, 28));
    QCOMPARE(form.pos(), drags ? kFormPos + QPoint(5, -2) : kFormPos);
    QTest::mouseRelease(window, Qt::LeftButton, {}, drags ? QPoint(30, 30) : QPoint(35, 28));
    QVERIFY(!form.Draging);
}

void ShapedFormTest::DisabledFormTakesNoPress() {
    // While the options dialog is open the main window is disabled: nothing drags it.
    TShapedForm form;
    form.resize(100, 80);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.setEnabled(false);
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(!form.Draging);
    QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
}

QTEST_MAIN(ShapedFormTest)
#include "shaped_form_test.moc"
