// vestrel-make-art: paints every picture of the launcher's windows and writes them as PNG
// files. The output depends only on this file, Art.h and the fonts it loads by path, so
// running it again gives the same pixels (tools/art/make_art.sh regenerates resources/).
// The window pictures are painted twice: at their own size, and at twice their size for
// screens scaled to 200 % (resources/2x/), the same drawing on a finer grid.
//
// Each window picture is painted with anti-aliasing onto a transparent canvas; at the end a
// pixel that is mostly transparent becomes exactly the key colour and every other pixel is
// made opaque over a dark edge colour. So the cut has no blended green fringe.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Art.h"

namespace {

using namespace vestrel;

// Palette: night blues, steel, and crimson accents matching the two progress bars.
const QColor kEdge(4, 7, 14);
// The steel tones run from light to dark and are mostly used as the stops of vertical gradients,
// so that metal looks lit from above.
const QColor kSteelLight(150, 168, 196);
const QColor kSteel(84, 101, 134);
const QColor kSteelDark(30, 40, 62);
const QColor kFrame(12, 21, 40);
const QColor kPanel(16, 28, 52);
const QColor kPanelDeep(8, 14, 28);
const QColor kTitle(18, 31, 58);
const QColor kCrimson(142, 65, 73);
const QColor kCrimsonBright(196, 72, 82);
const QColor kBlueBar(62, 91, 150);
const QColor kText(223, 230, 240);
const QColor kGold(214, 186, 128);

QString g_serif;  // display face for the lettering
QString g_sans;   // small lettering
int g_scale = 1;  // pixels per unit of the layout in the pictures being painted

// A small fixed generator: the same stars and ridges on every run and every platform.
class Rng {
public:
    // The seed must not be zero: the shifts and XORs below turn a zero state into zero again, and
    // each number would then be 0.
    explicit Rng(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t Next() {
        // A 32-bit xorshift step. The three shifts and their order fix the sequence, so changing
        // any of them changes the stars, the ridges and the brushed texture.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Divides by 2 to the power 32, so the result stays below 1: the largest state, 4294967295,
    // gives about 0.9999999998. Callers rely on that for their upper limits.
    double Unit() { return Next() / 4294967296.0; }

private:
    std::uint32_t m_state;
};

// Needs the QGuiApplication to exist, since the font database belongs to it. A missing font ends
// the program at once, because a substitute face would quietly change the lettering.
QString LoadFont(const char* path) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    if (id < 0) {
        std::fprintf(stderr, "vestrel-make-art: cannot load font %s\n", path);
        std::exit(1);
    }
    // value(0) yields an empty name when the file holds no family, where indexing would go out of
    // range.
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

// The size is in pixels rather than points, so the result does not depend on the screen's
// resolution. Without hinting the glyph outlines keep their true shape, which matters because
// Lettering fills them as paths.
QFont Font(const QString& family, int pixelSize, int weight = QFont::Normal, double spacing = 0) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

// A transparent canvas for a picture of size layout units, at the scale being painted.
QImage Canvas(QSize size) {
    QImage image(size * g_scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Every drawing is in layout units; the painter maps them to the scale being painted.
void SetupPainter(QPainter& painter) {
    painter.scale(g_scale, g_scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A rectangle with its corners cut at 45 degrees.
QPainterPath Chamfered(const QRectF& r, qreal cut) {
    // Runs clockwise from the top edge. A box from (0, 0) to (100, 20) with a cut of 4 starts at
    // (4, 0), goes to (96, 0) and then to (100, 4). The cut has to stay within half the shorter
    // side, or the edges cross.
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

// rx and ry are half extents: with 5 and 7 the diamond is 10 wide and 14 high.
QPainterPath Diamond(QPointF c, qreal rx, qreal ry) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - ry);
    path.lineTo(c.x() + rx, c.y());
    path.lineTo(c.x(), c.y() + ry);
    path.lineTo(c.x() - rx, c.y());
    path.closeSubpath();
    return path;
}

// Text whose glyph outlines are filled with a vertical gradient and edged in dark.
void Lettering(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
               const QColor& top, const QColor& bottom, const QColor& outline, qreal outlineWidth,
               Qt::Alignment align = Qt::AlignCenter) {
    // Glyphs become a path, so they can take a gradient and an outline like any other shape. Only
    // the horizontal part of align is read; the text is centred vertically in the box whatever the
    // flags say.
    QPainterPath path;
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    qreal x = box.left();
    if (align & Qt::AlignHCenter) {
        x = box.center().x() - width / 2;
    } else if (align & Qt::AlignRight) {
        x = box.right() - width;
    }
    // Centre on the capital height, which is what the eye reads as the text's middle.
    const qreal capHeight = metrics.capHeight();
    // With y growing downwards, a box from 0 to 20 and capitals 14 high give a baseline at 10 + 7
    // = 17, so the capitals reach from 3 to 17.
    const qreal baseline = box.center().y() + capHeight / 2;
    path.addText(QPointF(x, baseline), font, text);
    painter.save();
    // The outline goes first and the fill covers its inner half, so about half of outlineWidth
    // shows around the letters: 1.1 pixels for a width of 2.2. A width of 0 skips the stroke, and
    // the outline colour is then unused.
    if (outlineWidth > 0) {
        painter.setPen(QPen(outline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // The gradient spans exactly the capitals. Parts below the baseline, such as the p in
    // "Options", take the bottom colour, because a gradient continues its end colours outside its
    // stops.
    QLinearGradient fill(0, baseline - capHeight, 0, baseline);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

// Every mostly transparent pixel becomes exactly `key`; the others are made opaque over the
// edge colour. Then no pixel but the key pixels is even close to the key colour.
QImage Finalise(const QImage& canvas, QRgb key) {
    // The result has no alpha; transparency survives only as the key colour. The casts to QRgb
    // need 32 bits per pixel in both images, and the sums below need a premultiplied canvas.
    QImage out(canvas.size(), QImage::Format_RGB32);
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = src[x];
            const int a = qAlpha(p);
            // The cut is hard, at half coverage: alpha 127 becomes the key and alpha 128 stays as
            // a solid pixel. No pixel is mixed with the key, which would leave a coloured rim
            // around the window.
            if (a < 128) {
                dst[x] = key;
                continue;
            }
            // The source channel already holds colour times alpha, so only the edge colour's share
            // is added. For alpha 200 and a stored blue of 90, the edge blue of 14 adds 55 * 14 /
            // 255 = 3, giving 93. A fully opaque pixel comes out unchanged.
            const int r = qRed(p) + (255 - a) * kEdge.red() / 255;
            const int g = qGreen(p) + (255 - a) * kEdge.green() / 255;
            const int b = qBlue(p) + (255 - a) * kEdge.blue() / 255;
            dst[x] = qRgb(qMin(r, 255), qMin(g, 255), qMin(b, 255));
        }
    }
    return out;
}

// The art must never put a colour near the key colour anywhere but in the cut.
bool CheckKey(const QImage& image, QRgb key, const char* name) {
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison includes the alpha byte. Pixels of an image without alpha are read as
            // fully opaque, so the key has to be an opaque colour for the cut to be recognised.
            if (p == key) {
                continue;
            }
            // The distance is the sum of the three channel differences, from 0 to 765. Differences
            // of 100, 60 and 70 make 230 and count as near; 80 in each makes 240 and passes.
            const int d = std::abs(qRed(p) - qRed(key)) + std::abs(qGreen(p) - qGreen(key)) +
                          std::abs(qBlue(p) - qBlue(key));
            if (d < 240) {
                ++near;
            }
        }
    }
    // The number of pixels is reported, but the picture is not changed; main still writes it and
    // ends with a failure code.
    if (near != 0) {
        std::fprintf(stderr, "vestrel-make-art: %s has %d pixels near its key colour\n", name,
                     near);
    }
    return near == 0;
}

// ---------------------------------------------------------------------------------------
// The news area: a night landscape that shows until the news page has loaded.

std::vector<qreal> Ridge(Rng& rng, int count, qreal base, qreal amplitude, qreal roughness) {
    // Midpoint displacement over count+1 points (count a power of two).
    std::vector<qreal> h(count + 1, base);
    // The two ends are fixed first, each at most half the amplitude away from base, because every
    // midpoint is computed from points that already exist.
    h[0] = base + (rng.Unit() - 0.5) * amplitude;
    h[count] = base + (rng.Unit() - 0.5) * amplitude;
    qreal spread = amplitude;
    // With count 256 the first pass sets h[128], the next h[64] and h[192], and the last, at step
    // 2, the odd points. A count that is not a power of two would make step odd before it reaches
    // 1, and points would be left at base.
    for (int step = count; step > 1; step /= 2) {
        for (int i = 0; i + step <= count; i += step) {
            const int mid = i + step / 2;
            h[mid] = (h[i] + h[i + step]) / 2 + (rng.Unit() - 0.5) * spread;
        }
        // Smaller steps get smaller bumps. An amplitude of 190 with a roughness of 0.62 goes on
        // with 117.8, then about 73, so the large shape stays and only the detail gets finer.
        spread *= roughness;
    }
    return h;
}

QPainterPath RidgePath(const QRectF& area, const std::vector<qreal>& h) {
    QPainterPath path;
    // There is one segment fewer than there are heights. At least two heights are needed, or the
    // division below is by zero.
    const int count = static_cast<int>(h.size()) - 1;
    path.moveTo(area.left(), area.bottom());
    for (int i = 0; i <= count; ++i) {
        // The heights are absolute y positions, not offsets from the area. The product is floating
        // point before it is divided, so the steps are not rounded to whole pixels.
        path.lineTo(area.left() + area.width() * i / count, h[i]);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

void PaintCastle(QPainter& painter, QPointF foot, const QColor& body, const QColor& light) {
    // A keep with towers on a crag, in silhouette, a few windows lit.
    QPainterPath castle;
    // foot is the middle of the castle's base line. Heights are subtracted from y because y grows
    // downwards.
    const qreal x = foot.x();
    const qreal y = foot.y();
    // Adds one tower to the shared path: a rectangle standing on the base line and a pointed roof
    // that juts out 2 pixels on both sides. left is the tower's own left edge.
    auto tower = [&](qreal left, qreal width, qreal height, qreal roof) {
        castle.addRect(QRectF(left, y - height, width, height));
        QPainterPath cap;
        cap.moveTo(left - 2, y - height);
        cap.lineTo(left + width / 2, y - height - roof);
        cap.lineTo(left + width + 2, y - height);
        cap.closeSubpath();
        castle.addPath(cap);
    };
    castle.addRect(QRectF(x - 46, y - 34, 92, 34));  // curtain wall
    // Nine teeth at a pitch of 10.5: the last starts at x + 38 and ends at x + 44, just inside the
    // wall's end at x + 46.
    for (int i = 0; i < 9; ++i) {                    // crenellations
        castle.addRect(QRectF(x - 46 + i * 10.5, y - 38, 6, 4));
    }
    tower(x - 58, 14, 52, 16);
    tower(x + 44, 14, 48, 14);
    tower(x - 18, 20, 74, 24);  // keep
    tower(x + 8, 12, 60, 18);
    // The towers overlap the wall. With the default odd-even rule the overlaps would become holes;
    // the winding rule fills them, and simplified() merges the parts into one silhouette.
    castle.setFillRule(Qt::WindingFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawPath(castle.simplified());
    painter.setBrush(light);
    const QPointF windows[] = {{x - 10, y - 58}, {x - 4, y - 46},  {x + 12, y - 44},
                               {x - 53, y - 36}, {x + 49, y - 32}, {x - 26, y - 20}};
    for (const QPointF& w : windows) {
        painter.drawRect(QRectF(w.x(), w.y(), 2, 3));
    }
}

void PaintNews(QPainter& painter, const QRectF& area) {
    painter.save();
    // Keeps the halo, ridges and fog inside the news area. It replaces the caller's clip, which
    // the restore at the end brings back.
    painter.setClipRect(area);
    // One generator serves the stars, the three ridges and the crag, in that order. An additional
    // draw anywhere shifts all numbers after it and so changes the rest of the landscape.
    Rng rng(0x5eed1234u);

    QLinearGradient sky(0, area.top(), 0, area.bottom());
    sky.setColorAt(0.0, QColor(5, 9, 22));
    sky.setColorAt(0.55, QColor(19, 34, 70));
    sky.setColorAt(0.78, QColor(44, 60, 104));
    sky.setColorAt(1.0, QColor(20, 28, 52));
    painter.fillRect(area, sky);

    // Stars, denser and fainter towards the top.
    painter.setPen(Qt::NoPen);
    // Each star takes four numbers, for x, height, brightness and size, whatever their values, so
    // the loop uses 1680 in all.
    for (int i = 0; i < 420; ++i) {
        const qreal sx = area.left() + rng.Unit() * area.width();
        const qreal t = rng.Unit();
        // Squaring t crowds the stars near the top: t = 0.5 lands at 0.25 * 0.62, about 15 percent
        // of the height down. None lies lower than 62 percent.
        const qreal sy = area.top() + t * t * area.height() * 0.62;
        // Gives 120 to 254, so the channels stay in range, and the alpha computed from it runs
        // from 150 to 217.
        const int bright = 120 + static_cast<int>(rng.Unit() * 135);
        // About one star in twelve is drawn large.
        const qreal size = rng.Unit() < 0.08 ? 1.6 : 0.9;
        painter.setBrush(QColor(bright * 9 / 10, bright * 19 / 20, bright, 90 + bright / 2));
        painter.drawEllipse(QPointF(sx, sy), size / 2, size / 2);
    }

    // The moon and its halo.
    const QPointF moon(area.left() + area.width() * 0.76, area.top() + 78);
    // The halo's last stop is fully transparent at the radius of the circle it fills, so the
    // circle's edge does not show.
    QRadialGradient halo(moon, 120);
    halo.setColorAt(0, QColor(170, 190, 230, 90));
    halo.setColorAt(0.25, QColor(110, 135, 200, 40));
    halo.setColorAt(1, QColor(60, 80, 140, 0));
    painter.setBrush(halo);
    painter.drawEllipse(moon, 120, 120);
    // The highlight sits up and to the left. The far edge of the disc is 24 + 8.5 = 32.5 pixels
    // from it, within the gradient's 34, so the shading runs across the whole face.
    QRadialGradient disc(moon - QPointF(6, 6), 34);
    disc.setColorAt(0, QColor(246, 246, 236));
    disc.setColorAt(1, QColor(196, 204, 222));
    painter.setBrush(disc);
    painter.drawEllipse(moon, 24, 24);
    painter.setBrush(QColor(160, 170, 196, 70));  // a few shadows on its face
    painter.drawEllipse(moon + QPointF(-7, -4), 6, 5);
    painter.drawEllipse(moon + QPointF(8, 6), 4, 4);
    painter.drawEllipse(moon + QPointF(3, -11), 3, 3);

    // Mountain ranges, far to near, with mist between them.
    struct Range {
        // base is the mean y position of the ridge line, and amplitude the full span of its first
        // displacement, not the distance to either side.
        qreal base;
        qreal amplitude;
        qreal roughness;
        QColor top;
        QColor bottom;
    };
    const Range ranges[] = {
        {area.top() + 250, 190, 0.62, QColor(58, 76, 124), QColor(34, 48, 86)},
        {area.top() + 310, 150, 0.6, QColor(32, 46, 84), QColor(22, 32, 60)},
        {area.top() + 372, 90, 0.58, QColor(17, 26, 50), QColor(11, 18, 36)},
    };
    // The order matters: each range covers the lower part of the one before it, and its mist is
    // painted before the next range, so that the mist lies between the two.
    for (const Range& range : ranges) {
        // 256 is a power of two, as the midpoint scheme needs. The generator runs on from ridge to
        // ridge, so the three differ.
        const auto h = Ridge(rng, 256, range.base, range.amplitude, range.roughness);
        QLinearGradient fill(0, range.base - range.amplitude, 0, area.bottom());
        fill.setColorAt(0, range.top);
        fill.setColorAt(1, range.bottom);
        painter.setBrush(fill);
        painter.drawPath(RidgePath(area, h));
        QLinearGradient mist(0, range.base - 10, 0, range.base + 60);
        mist.setColorAt(0, QColor(90, 110, 160, 0));
        mist.setColorAt(0.6, QColor(90, 110, 160, 28));
        mist.setColorAt(1, QColor(90, 110, 160, 0));
        // The 70 pixels of the band match the gradient from base - 10 to base + 60. Both ends are
        // transparent, so the band has no visible border.
        painter.fillRect(QRectF(area.left(), range.base - 10, area.width(), 70), mist);
    }

    // A crag with the castle, left of centre, in front of everything: rough flanks, a level
    // top for the walls.
    QPainterPath crag;
    // The crag's outline starts at the bottom left, climbs to a level top and falls to the bottom
    // right. Its horizontal positions are fixed offsets from the area's left edge.
    const qreal cragTop = area.top() + 300;
    const qreal foot = area.bottom();
    crag.moveTo(area.left() + 100, foot);
    for (int i = 0; i <= 24; ++i) {
        const qreal t = i / 24.0;
        const qreal x = area.left() + 100 + t * 122;
        // The exponent below 1 makes the flank steep at the bottom and flatter at the top: halfway
        // across it has climbed about 62 percent. The random part moves each point by up to 4.5
        // pixels.
        const qreal y = foot - (foot - cragTop) * std::pow(t, 0.7) + (rng.Unit() - 0.5) * 9;
        // Cuts off bumps above the crag's top, so the ground under the walls stays level.
        crag.lineTo(x, qMax(y, cragTop));
    }
    // The level top runs from 222, the end of the left flank at 100 + 122, to 336. Its middle is
    // 279, which is where the castle is placed.
    crag.lineTo(area.left() + 336, cragTop + 1);
    for (int i = 0; i <= 24; ++i) {
        const qreal t = i / 24.0;
        const qreal x = area.left() + 336 + t * 130;
        const qreal y = cragTop + (foot - cragTop) * std::pow(t, 1.3) + (rng.Unit() - 0.5) * 9;
        // Limited both ways here: no higher than the level top, and no lower than the bottom of
        // the area.
        crag.lineTo(x, qMin(qMax(y, cragTop), foot));
    }
    crag.lineTo(area.left() + 466, foot);
    crag.closeSubpath();
    painter.setBrush(QColor(8, 13, 27));
    painter.drawPath(crag);
    // The body has the crag's own colour, and the foot is 1 pixel below the crag's top, so the two
    // join into one silhouette with no gap.
    PaintCastle(painter, QPointF(area.left() + 279, cragTop + 1), QColor(8, 13, 27),
                QColor(226, 150, 96));

    // Ground fog and a vignette that darkens the edges towards the frame.
    QLinearGradient fog(0, area.bottom() - 80, 0, area.bottom());
    fog.setColorAt(0, QColor(60, 80, 130, 0));
    fog.setColorAt(1, QColor(60, 80, 130, 60));
    painter.fillRect(QRectF(area.left(), area.bottom() - 80, area.width(), 80), fog);
    // Clear up to 55 percent of the radius, which is about 0.34 of the area's width from the
    // centre, then darker towards the corners. It comes last so that it shades the whole scene.
    QRadialGradient vignette(area.center(), area.width() * 0.62);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    painter.fillRect(area, vignette);
    painter.restore();
}

// ---------------------------------------------------------------------------------------
// Buttons. Each is painted over the part of the background it covers.

enum class State { Normal, Hover, Pressed };

void PaintMedallion(QPainter& painter, const QRectF& box, const QColor& face,
                    const QColor& faceLight, const QColor& rim, const QColor& text, bool pressed) {
    const QPointF c = box.center();
    // Takes the shorter side, so the medallion stays round in a box that is not square. The spare
    // pixel leaves room for the shadow, which is drawn 1 pixel lower.
    const qreal r = qMin(box.width(), box.height()) / 2 - 1;
    painter.save();
    painter.setPen(Qt::NoPen);
    // Shadow ring, metal rim, inner bevel, face.
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawEllipse(c + QPointF(0, 1), r, r);
    // The medallion is a stack of discs, each smaller than the one below it, so what stays visible
    // of a disc is a ring. The order of drawing therefore has to go from large to small.
    QLinearGradient metal(0, c.y() - r, 0, c.y() + r);
    metal.setColorAt(0, rim.lighter(150));
    metal.setColorAt(0.5, rim);
    metal.setColorAt(1, rim.darker(220));
    painter.setBrush(metal);
    painter.drawEllipse(c, r - 0.5, r - 0.5);
    painter.setBrush(kEdge);
    // The face drawn next has radius r - 6.5, so 1.5 pixels of this dark disc remain as the bevel,
    // and 4.5 pixels of the metal outside it.
    painter.drawEllipse(c, r - 5, r - 5);
    // The light sits above the centre; when pressed it moves 6 pixels down, so the face seems to
    // tilt.
    QRadialGradient glow(c + QPointF(0, pressed ? -8 : -14), r * 1.1);
    glow.setColorAt(0, faceLight);
    glow.setColorAt(0.7, face);
    glow.setColorAt(1, face.darker(170));
    painter.setBrush(glow);
    painter.drawEllipse(c, r - 6.5, r - 6.5);
    // Engraved inner ring and four studs.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1.2));
    painter.drawEllipse(c, r - 12, r - 12);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.drawEllipse(c + QPointF(0, 1), r - 12, r - 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim.lighter(120));
    for (int i = 0; i < 4; ++i) {
        // The studs sit on the diagonals at 45, 135, 225 and 315 degrees, on the same radius as
        // the engraved ring.
        const qreal angle = M_PI / 4 + i * M_PI / 2;
        painter.drawPath(
            Diamond(c + QPointF(std::cos(angle), std::sin(angle)) * (r - 12), 2.2, 2.2));
    }
    if (pressed) {  // pressed in: a shadow under the top of the face
        QLinearGradient shade(0, c.y() - r, 0, c.y());
        shade.setColorAt(0, QColor(0, 0, 0, 90));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setBrush(shade);
        painter.drawEllipse(c, r - 6.5, r - 6.5);
    }
    const QPointF shift = pressed ? QPointF(0, 1) : QPointF(0, 0);
    // Only the lettering moves down by a pixel when pressed; the rim stays where it is, so the
    // button does not seem to jump.
    Lettering(painter, QRectF(box.left(), c.y() - 10, box.width(), 20).translated(shift),
              QStringLiteral("START"), Font(g_serif, 19, QFont::Bold, 1.0), text, text.darker(130),
              QColor(0, 0, 0, 200), 2.2);
    painter.restore();
}

// A bevelled plate with its lettering (ImgBtn2 and ImgBtn3).
void PaintPlate(QPainter& painter, const QRectF& box, const QString& label, State state) {
    painter.save();
    // Hover and Pressed share the bright colours. What tells them apart is the reversed gradient
    // and the shift of the label below.
    const QColor face = state == State::Normal ? QColor(24, 42, 82) : QColor(46, 78, 140);
    const QColor faceLight = state == State::Normal ? QColor(40, 64, 116) : QColor(74, 112, 184);
    // The half pixel puts the centre of the 1-pixel pen in the middle of a pixel row, so the
    // straight edges are crisp and stay inside the box instead of spreading over two rows.
    const QRectF outer = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(kEdge, 1));
    QLinearGradient rim(0, outer.top(), 0, outer.bottom());
    rim.setColorAt(0, kSteelLight);
    rim.setColorAt(1, kSteelDark);
    painter.setBrush(rim);
    painter.drawPath(Chamfered(outer, 4));
    const QRectF inner = outer.adjusted(2, 2, -2, -2);
    QLinearGradient fill(0, inner.top(), 0, inner.bottom());
    // Dark at the top and light at the bottom reads as pressed in; the other states have the light
    // at the top.
    if (state == State::Pressed) {
        fill.setColorAt(0, face.darker(120));
        fill.setColorAt(1, faceLight);
    } else {
        fill.setColorAt(0, faceLight);
        fill.setColorAt(1, face);
    }
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.setBrush(fill);
    painter.drawPath(Chamfered(inner, 3));
    // Crimson pips at both ends.
    painter.setPen(Qt::NoPen);
    painter.setBrush(state == State::Normal ? kCrimson : kCrimsonBright);
    painter.drawPath(Diamond(QPointF(inner.left() + 7, inner.center().y()), 2.5, 3.5));
    painter.drawPath(Diamond(QPointF(inner.right() - 7, inner.center().y()), 2.5, 3.5));
    const QPointF shift = state == State::Pressed ? QPointF(0, 1) : QPointF(0, 0);
    const QColor text = state == State::Normal ? QColor(206, 216, 232) : QColor(246, 248, 252);
    Lettering(painter, inner.translated(shift), label, Font(g_serif, 13, QFont::Bold, 0.2), text,
              text.darker(125), QColor(0, 0, 0, 170), 1.6);
    painter.restore();
}

// The X of the title bar (ImgBtn4).
void PaintClose(QPainter& painter, const QRectF& box, State state) {
    painter.save();
    // In the normal state no ground is painted, so the title bar already in the picture shows
    // through around the cross.
    if (state != State::Normal) {
        QLinearGradient ground(0, box.top(), 0, box.bottom());
        const QColor red = state == State::Hover ? kCrimsonBright : kCrimson;
        ground.setColorAt(0, red.lighter(115));
        ground.setColorAt(1, red.darker(140));
        painter.setPen(QPen(QColor(30, 6, 10), 1));
        painter.setBrush(ground);
        painter.drawPath(Chamfered(box.adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    const QPointF shift = state == State::Pressed ? QPointF(0.5, 1) : QPointF(0, 0);
    const QRectF cross = box.adjusted(5.5, 5.5, -5.5, -5.5).translated(shift);
    // Two separate strokes in one path. Drawn in one go, they do not add up to a darker spot where
    // they cross.
    QPainterPath x;
    x.moveTo(cross.topLeft());
    x.lineTo(cross.bottomRight());
    x.moveTo(cross.topRight());
    x.lineTo(cross.bottomLeft());
    painter.setBrush(Qt::NoBrush);
    // The wide dark stroke goes first and a little lower; the 2-pixel stroke over it leaves a thin
    // shadow that keeps the cross readable on both grounds.
    painter.setPen(QPen(QColor(0, 0, 0, 180), 3.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(x.translated(0, 0.6));
    painter.setPen(QPen(state == State::Normal ? QColor(200, 210, 226) : QColor(255, 244, 244), 2.0,
                        Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(x);
    painter.restore();
}

// The Settings lettering of the title bar (ImgBtn5).
void PaintSettings(QPainter& painter, const QRectF& box, State state) {
    painter.save();
    if (state != State::Normal) {
        QLinearGradient ground(0, box.top(), 0, box.bottom());
        const QColor red = state == State::Hover ? kCrimsonBright : kCrimson;
        ground.setColorAt(0, red.lighter(110));
        ground.setColorAt(1, red.darker(140));
        painter.setPen(QPen(QColor(30, 6, 10), 1));
        painter.setBrush(ground);
        painter.drawPath(Chamfered(box.adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    const QPointF shift = state == State::Pressed ? QPointF(0, 1) : QPointF(0, 0);
    const QColor text = state == State::Normal ? QColor(196, 206, 224) : QColor(255, 246, 246);
    // An outline width of 0 makes Lettering leave out the stroke, which would clog letters this
    // small. Both gradient colours are the same, so the text is flat.
    Lettering(painter, box.translated(shift), QStringLiteral("Settings"),
              Font(g_sans, 10, QFont::Bold, 0.2), text, text, QColor(0, 0, 0, 0), 0);
    painter.restore();
}

// index is the button's place in art::kButtons, as main counts it, so the cases have to follow the
// order of that table. An index outside it paints nothing. The box starts at (0, 0), since the
// painter works on a picture of the button alone.
void PaintButton(QPainter& painter, int index, const QRectF& box, State state) {
    switch (index) {
        case 0: {
            // Hover and Pressed share the lit colours here as well; the pressed flag passed along
            // adds the shade and the shift.
            const bool lit = state != State::Normal;
            PaintMedallion(painter, box, lit ? QColor(176, 34, 44) : QColor(88, 14, 22),
                           lit ? QColor(240, 96, 100) : QColor(138, 32, 40), kGold.darker(115),
                           lit ? QColor(255, 240, 214) : QColor(236, 214, 176),
                           state == State::Pressed);
            break;
        }
        case 1:
            PaintPlate(painter, box, QStringLiteral("Full Check"), state);
            break;
        case 2:
            PaintPlate(painter, box, QStringLiteral("Cancel"), state);
            break;
        case 3:
            PaintClose(painter, box, state);
            break;
        case 4:
            PaintSettings(painter, box, state);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------
// The main window's background.

QPainterPath MainOutline() {
    const QSizeF size = art::kBackgroundSize;
    // Frame: 5 px margin at the sides, 4 at the bottom, 9 at the top.
    QPainterPath outline = Chamfered(QRectF(5, 9, size.width() - 10, size.height() - 13), 10);
    // The crest rising to the top edge at the centre.
    QPainterPath crest;
    // The crest is symmetrical about this line, with its lower edge at 12, which is 3 pixels
    // inside the frame that begins at 9. The overlap lets the two shapes join.
    const qreal cx = size.width() / 2;
    crest.moveTo(cx - 150, 12);
    crest.cubicTo(cx - 118, 12, cx - 104, 0, cx - 78, 0);
    crest.lineTo(cx + 78, 0);
    crest.cubicTo(cx + 104, 0, cx + 118, 12, cx + 150, 12);
    crest.closeSubpath();
    // Merged into a single outline, so the steel rim later runs around the crest and not across
    // its foot.
    outline = outline.united(crest);
    return outline;
}

// The crest's small openings: pierced diamonds on its wings.
QPainterPath CrestOpenings() {
    const qreal cx = art::kBackgroundSize.width() / 2.0;
    QPainterPath holes;
    // The two openings of a wing are 12 pixels apart and 7.2 wide, which leaves 4.8 pixels of
    // metal between them.
    for (const qreal dx : {-98.0, -86.0, 86.0, 98.0}) {
        holes.addPath(Diamond(QPointF(cx + dx, 7.5), 3.6, 3.2));
    }
    return holes;
}

// Paints from the back to the front and returns a canvas that is still transparent outside the
// outline and in the crest's openings. It is not finalised here, because main first takes the
// button pictures from it and paints some of them back.
QImage PaintBackground() {
    const QSize size = art::kBackgroundSize;
    QImage canvas = Canvas(size);
    QPainter painter(&canvas);
    SetupPainter(painter);
    const QPainterPath outline = MainOutline();
    const qreal cx = size.width() / 2.0;

    // Body: edge, steel rim, dark frame.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kEdge);
    painter.drawPath(outline);
    // From here on nothing reaches outside the outline until the clip is lifted at the end. Of the
    // 3-pixel rim drawn along the outline, only the inner half is therefore seen.
    painter.setClipPath(outline);
    QLinearGradient steel(0, 0, 0, size.height());
    steel.setColorAt(0, kSteelLight);
    steel.setColorAt(0.08, kSteel);
    steel.setColorAt(0.9, kSteelDark);
    steel.setColorAt(1, kSteel);
    painter.setPen(QPen(QBrush(steel), 3));
    painter.setBrush(kFrame);
    painter.drawPath(outline);
    painter.setPen(QPen(kEdge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    // Brushed texture over the frame: faint horizontal lines.
    Rng rng(0xa11ce5u);
    for (int y = 0; y < size.height(); y += 2) {
        // The alpha is a whole number from 0 to 5 out of 255, so the lines are barely visible.
        // This generator is separate from the one of the landscape, so a change to the texture
        // leaves the stars and ridges as they are.
        painter.setPen(QColor(255, 255, 255, static_cast<int>(rng.Unit() * 6)));
        painter.drawLine(QPointF(0, y + 0.5), QPointF(size.width(), y + 0.5));
    }

    // Title bar.
    const QRectF title(10, 13, size.width() - 20, 29);
    // The middle stop holds the plain title colour; the lighter top and darker bottom give the bar
    // its curve.
    QLinearGradient titleFill(0, title.top(), 0, title.bottom());
    titleFill.setColorAt(0, kTitle.lighter(135));
    titleFill.setColorAt(0.5, kTitle);
    titleFill.setColorAt(1, kTitle.darker(140));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.setBrush(titleFill);
    painter.drawPath(Chamfered(title.adjusted(0.5, 0.5, -0.5, -0.5), 6));
    painter.setPen(QPen(kCrimson, 1));
    painter.drawLine(QPointF(title.left() + 8, title.bottom() - 1.5),
                     QPointF(title.right() - 8, title.bottom() - 1.5));
    // Small heraldic mark and name at the left of the bar.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCrimson);
    painter.drawPath(Diamond(QPointF(26, title.center().y()), 5, 7));
    painter.setBrush(kSteelLight);
    painter.drawPath(Diamond(QPointF(26, title.center().y()), 2, 3));
    Lettering(painter, QRectF(38, title.top(), 200, title.height()), QStringLiteral("Launcher"),
              Font(g_serif, 13, QFont::Bold, 1.5), QColor(150, 165, 192), QColor(110, 124, 152),
              QColor(0, 0, 0, 0), 0, Qt::AlignLeft | Qt::AlignVCenter);

    // The crest plate behind the logo.
    QPainterPath plate;
    // The plate is mirrored about cx and ends in a point at 45.5, below the title bar, which ends
    // at 42. It has to be painted after the bar for that reason.
    plate.moveTo(cx - 132, 12);
    plate.cubicTo(cx - 108, 12, cx - 98, 3, cx - 74, 3);
    plate.lineTo(cx + 74, 3);
    plate.cubicTo(cx + 98, 3, cx + 108, 12, cx + 132, 12);
    plate.lineTo(cx + 112, 37);
    plate.lineTo(cx + 8, 42);
    plate.lineTo(cx, 45.5);
    plate.lineTo(cx - 8, 42);
    plate.lineTo(cx - 112, 37);
    plate.closeSubpath();
    painter.setPen(QPen(kEdge, 2));
    QLinearGradient plateRim(0, 0, 0, 48);
    plateRim.setColorAt(0, kSteelLight);
    plateRim.setColorAt(1, kSteelDark);
    painter.setBrush(plateRim);
    painter.drawPath(plate);
    QPainterPath plateInner;
    // The same shape drawn again a few pixels smaller; what remains visible of the larger one is
    // the metal rim.
    plateInner.moveTo(cx - 118, 14);
    plateInner.cubicTo(cx - 100, 14, cx - 92, 7, cx - 72, 7);
    plateInner.lineTo(cx + 72, 7);
    plateInner.cubicTo(cx + 92, 7, cx + 100, 14, cx + 118, 14);
    plateInner.lineTo(cx + 104, 34);
    plateInner.lineTo(cx + 6, 38.5);
    plateInner.lineTo(cx, 41.5);
    plateInner.lineTo(cx - 6, 38.5);
    plateInner.lineTo(cx - 104, 34);
    plateInner.closeSubpath();
    QLinearGradient plateFill(0, 7, 0, 44);
    plateFill.setColorAt(0, QColor(34, 52, 94));
    plateFill.setColorAt(1, QColor(10, 17, 34));
    painter.setPen(QPen(QColor(0, 0, 0, 140), 1));
    painter.setBrush(plateFill);
    painter.drawPath(plateInner);
    // Crimson gem at the plate's point and small studs on the wings.
    painter.setPen(QPen(kEdge, 1));
    painter.setBrush(kCrimsonBright);
    painter.drawPath(Diamond(QPointF(cx, 38), 3.2, 3.6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSteelLight);
    for (const qreal dx : {-110.0, 110.0}) {
        painter.drawEllipse(QPointF(cx + dx, 16), 1.6, 1.6);
    }
    // The logo.
    QRadialGradient logoGlow(QPointF(cx, 22), 90);
    logoGlow.setColorAt(0, QColor(142, 65, 73, 110));
    logoGlow.setColorAt(1, QColor(142, 65, 73, 0));
    painter.setBrush(logoGlow);
    // A flat ellipse under a round gradient: the glow fades out to the sides but stays a low band
    // behind the lettering.
    painter.drawEllipse(QPointF(cx, 22), 90, 14);
    Lettering(painter, QRectF(cx - 100, 9, 200, 26), QStringLiteral("VESTREL"),
              Font(g_serif, 24, QFont::Bold, 3.0), QColor(244, 246, 252), QColor(150, 166, 198),
              QColor(4, 7, 14, 230), 2.6);

    // News area with its bevelled border.
    const QRectF news = art::kNewsRect;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSteelDark);
    // Nested rectangles make the border: 3 pixels of steel around the news, of which the dark one
    // covers the inner pixel, leaving 2.
    painter.drawRect(news.adjusted(-3, -3, 3, 3));
    painter.setBrush(kEdge);
    painter.drawRect(news.adjusted(-1, -1, 1, 1));
    // The landscape fills the news rectangle to its edge, so it comes after the border rectangles,
    // which would otherwise cover it.
    PaintNews(painter, news);
    painter.setPen(QPen(kCrimson, 1));
    painter.drawLine(QPointF(news.left() - 3, news.bottom() + 3.5),
                     QPointF(news.right() + 3, news.bottom() + 3.5));

    // Bottom panel.
    const QRectF panel(10, news.bottom() + 6, size.width() - 20,
                       size.height() - 4 - 5 - (news.bottom() + 6));
    // The panel starts 6 pixels under the news area and ends 9 above the bottom of the picture:
    // the 4 of the frame's margin and 5 more.
    QLinearGradient panelFill(0, panel.top(), 0, panel.bottom());
    panelFill.setColorAt(0, kPanel.lighter(120));
    panelFill.setColorAt(1, kPanelDeep);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
    painter.setBrush(panelFill);
    painter.drawPath(Chamfered(panel.adjusted(0.5, 0.5, -0.5, -0.5), 7));
    // An engraved line under the status text and scroll-work dots at both ends.
    painter.setPen(QPen(QColor(120, 140, 176, 60), 1));
    // These x positions are fixed numbers, not derived from the size, so a wider or narrower
    // background does not move the line or its end marks.
    painter.drawLine(QPointF(24, panel.top() + 10.5), QPointF(660, panel.top() + 10.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCrimson);
    painter.drawPath(Diamond(QPointF(22, panel.top() + 10.5), 3, 3));
    painter.drawPath(Diamond(QPointF(662, panel.top() + 10.5), 3, 3));

    // Troughs of the two bars.
    for (const QRect& gauge : {art::kGauge1Rect, art::kGauge2Rect}) {
        // The conversion matters for the edges: a QRect 100 wide at x = 10 has right() = 109,
        // while the QRectF has 110, the true edge that adjusted() should grow from.
        const QRectF g = gauge;
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSteelDark.lighter(130));
        painter.drawRect(g.adjusted(-2, -2, 2, 2));
        painter.setBrush(kEdge);
        painter.drawRect(g.adjusted(-1, -1, 1, 1));
        painter.setBrush(Qt::black);
        painter.drawRect(g);
    }
    // A recess behind the two plates.
    const QRectF plates = QRectF(art::kImgBtn2.rect).united(QRectF(art::kImgBtn3.rect));
    painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
    painter.setBrush(QColor(6, 10, 20, 160));
    // The recess covers the smallest rectangle that holds both plates, grown by 5 pixels at the
    // sides and 4 above and below, so it follows when either button is moved in Art.h.
    painter.drawPath(Chamfered(plates.adjusted(-5, -4, 5, 4), 6));

    // A dark socket around the start medallion.
    const QRectF start = art::kImgBtn1.rect;
    QRadialGradient socket(start.center(), 54);
    // The shade is strongest at 80 percent of the radius, about 43 pixels out, and gone at 54, so
    // it shows as a soft ring around the medallion.
    socket.setColorAt(0.8, QColor(0, 0, 0, 170));
    socket.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(socket);
    painter.drawEllipse(start.center(), 54, 54);

    // Openings of the crest, cut last.
    painter.setClipping(false);
    // Clear mode erases to full transparency whatever the brush colour; black only supplies the
    // shape. Anything painted afterwards would fill the holes again, and Finalise turns them into
    // the key colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(CrestOpenings(), Qt::black);
    // The painter has to let go of the image before it is handed out.
    painter.end();
    return canvas;
}

// ---------------------------------------------------------------------------------------
// The options dialog's background.

QImage PaintOptions() {
    // Built like the main background: the merged outline, a clip to it, the steel rim and then the
    // panels on top. The sizes inside are written for this one dialog.
    const QSize size = art::kOptionsBackgroundSize;
    QImage canvas = Canvas(size);
    QPainter painter(&canvas);
    SetupPainter(painter);
    const QPainterPath outline = Chamfered(QRectF(2, 4, size.width() - 4, size.height() - 6), 9);
    QPainterPath crest;  // a low crest over the title
    crest.moveTo(50, 5);
    // The crest's points mirror about x = 100 and are fixed numbers, so it does not follow a
    // change of the dialog's width, as the title does.
    crest.cubicTo(64, 5, 70, 0, 82, 0);
    crest.lineTo(118, 0);
    crest.cubicTo(130, 0, 136, 5, 150, 5);
    crest.closeSubpath();
    const QPainterPath shape = outline.united(crest);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kEdge);
    painter.drawPath(shape);
    // As in the main window, the clip hides the outer half of the rim's 3-pixel stroke.
    painter.setClipPath(shape);
    QLinearGradient steel(0, 0, 0, size.height());
    steel.setColorAt(0, kSteelLight);
    steel.setColorAt(0.15, kSteel);
    steel.setColorAt(1, kSteelDark);
    painter.setPen(QPen(QBrush(steel), 3));
    painter.setBrush(kFrame);
    painter.drawPath(shape);
    painter.setPen(QPen(kEdge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    // Title.
    const QRectF title(7, 8, size.width() - 14, 28);
    QLinearGradient titleFill(0, title.top(), 0, title.bottom());
    titleFill.setColorAt(0, kTitle.lighter(140));
    titleFill.setColorAt(1, kTitle.darker(130));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.setBrush(titleFill);
    painter.drawPath(Chamfered(title.adjusted(0.5, 0.5, -0.5, -0.5), 5));
    painter.setPen(QPen(kCrimson, 1));
    painter.drawLine(QPointF(title.left() + 6, title.bottom() - 1.5),
                     QPointF(title.right() - 6, title.bottom() - 1.5));
    // The lettering is raised by a pixel to leave room for the crimson line at the bottom of the
    // bar; the two diamonds use the same raised centre.
    Lettering(painter, title.adjusted(0, -1, 0, -1), QStringLiteral("Game Options"),
              Font(g_serif, 15, QFont::Bold, 1.0), QColor(240, 243, 250), QColor(150, 166, 198),
              QColor(4, 7, 14, 220), 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCrimsonBright);
    painter.drawPath(Diamond(QPointF(title.left() + 12, title.center().y() - 1), 3, 4));
    painter.drawPath(Diamond(QPointF(title.right() - 12, title.center().y() - 1), 3, 4));

    // Body panel behind the labels and lists.
    const QRectF body(7, 40, size.width() - 14, 160);
    // The body reaches from 40 to 200 and the footer from 203 to 242, so 3 pixels of the dark
    // frame separate them.
    QLinearGradient bodyFill(0, body.top(), 0, body.bottom());
    bodyFill.setColorAt(0, kPanel);
    bodyFill.setColorAt(1, kPanelDeep);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
    painter.setBrush(bodyFill);
    painter.drawPath(Chamfered(body.adjusted(0.5, 0.5, -0.5, -0.5), 5));
    // The check-box panel's place, in the panel's colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(36, 55, 85));
    painter.drawRect(art::kOptionsPanelRect);

    // Footer with the slots of Apply and Cancel.
    const QRectF footer(7, 203, size.width() - 14, 39);
    QLinearGradient footerFill(0, footer.top(), 0, footer.bottom());
    footerFill.setColorAt(0, kTitle);
    footerFill.setColorAt(1, kPanelDeep);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
    painter.setBrush(footerFill);
    painter.drawPath(Chamfered(footer.adjusted(0.5, 0.5, -0.5, -0.5), 5));
    for (const QRect& r : {art::kOptionsApplyRect, art::kOptionsCancelRect}) {
        // Inset by half a pixel so that the 1-pixel steel border lies on whole pixels inside the
        // button's rectangle.
        const QRectF b = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient plate(0, b.top(), 0, b.bottom());
        plate.setColorAt(0, QColor(44, 68, 118));
        plate.setColorAt(1, QColor(20, 34, 66));
        painter.setPen(QPen(kSteel, 1));
        painter.setBrush(plate);
        painter.drawPath(Chamfered(b, 3));
    }
    painter.end();
    return canvas;
}

// ---------------------------------------------------------------------------------------
// The program icon: the window's medallion in steel, night blue and crimson, with a silver V.
// Painted at each size rather than scaled, so the small ones keep crisp, simpler shapes.

QImage PaintIcon(int size) {
    QImage canvas = Canvas(QSize(size, size));
    QPainter painter(&canvas);
    SetupPainter(painter);
    const qreal s = size;
    // Below 48 pixels the shadow, the crimson ring, the studs, the letter's outline and the sheen
    // are left out, as they would blur into each other, and the proportions change in favour of
    // the letter.
    const bool small = size < 48;
    const QPointF c(s / 2, s / 2);
    // Large icons keep 3 percent of their size free for the shadow: at 256 the radius is 128 -
    // 7.68 = 120.32. Small ones use nearly all the room, 7.5 at size 16.
    const qreal r = s / 2 - (small ? 0.5 : s * 0.03);
    painter.setPen(Qt::NoPen);
    if (!small) {  // a soft shadow under the rim
        QRadialGradient shadow(c + QPointF(0, s * 0.015), r + s * 0.03);
        shadow.setColorAt(0.9, QColor(0, 0, 0, 120));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setBrush(shadow);
        painter.drawEllipse(c + QPointF(0, s * 0.015), r + s * 0.03, r + s * 0.03);
    }
    // Steel rim, lit from above.
    QLinearGradient rim(0, c.y() - r, 0, c.y() + r);
    rim.setColorAt(0, kSteelLight.lighter(115));
    rim.setColorAt(0.45, kSteel);
    rim.setColorAt(1, kSteelDark);
    painter.setBrush(kEdge);
    painter.drawEllipse(c, r, r);
    painter.setBrush(rim);
    // Scaled line widths get a floor of half a pixel. At size 16 the factor alone would give
    // 0.096, which would not be seen; at 256 it gives about 1.5.
    painter.drawEllipse(c, r - qMax(0.5, s * 0.006), r - qMax(0.5, s * 0.006));
    // The rim is 1.5 wide at size 16, where 9 percent would be 1.44, and 19.2 at size 256. The
    // face is what remains inside it, 6 and about 101 in radius, and the details below scale with
    // it.
    const qreal rimWidth = small ? qMax(1.5, s * 0.09) : s * 0.075;
    const qreal face = r - rimWidth;
    painter.setBrush(kEdge);
    painter.drawEllipse(c, face + qMax(0.5, s * 0.008), face + qMax(0.5, s * 0.008));
    // Night-blue face, brighter towards the top.
    QRadialGradient night(c - QPointF(0, face * 0.35), face * 1.25);
    night.setColorAt(0, QColor(44, 66, 118));
    night.setColorAt(0.6, kTitle);
    night.setColorAt(1, QColor(8, 13, 27));
    painter.setBrush(night);
    painter.drawEllipse(c, face, face);
    if (!small) {
        // A crimson ring inside the rim, and four studs on the rim.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kCrimson, s * 0.014));
        painter.drawEllipse(c, face - s * 0.03, face - s * 0.03);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSteelLight.lighter(120));
        for (int i = 0; i < 4; ++i) {
            const qreal angle = M_PI / 4 + i * M_PI / 2;
            // The radius is the middle of the rim, so the studs sit on the metal and not on the
            // face.
            const QPointF at = c + QPointF(std::cos(angle), std::sin(angle)) * (r - rimWidth / 2);
            painter.drawPath(Diamond(at, s * 0.018, s * 0.018));
        }
    }
    // The V, in the logo's silver.
    const QFont font = Font(g_serif, qRound(s * (small ? 0.74 : 0.6)), QFont::Bold);
    // Lettering centres on the capital height, so the box decides where the V sits: its middle is
    // 0.08 of the face radius above the centre in small icons and 0.07 in large ones, which leaves
    // room for the gem below.
    const qreal top = c.y() - face * (small ? 0.78 : 0.72);
    Lettering(painter, QRectF(0, top, s, face * (small ? 1.4 : 1.3)), QStringLiteral("V"), font,
              QColor(248, 249, 253), QColor(150, 166, 198), QColor(4, 7, 14, 230),
              small ? 0 : s * 0.022);
    // The gem has a limit of its own: icons from 32 to 47 pixels have the simple shapes but still
    // show it.
    if (size >= 32) {  // the crimson gem under it
        painter.setPen(QPen(kEdge, qMax(0.6, s * 0.006)));
        painter.setBrush(kCrimsonBright);
        painter.drawPath(Diamond(c + QPointF(0, face * 0.7), s * 0.035, s * 0.045));
    }
    if (!small) {  // a faint sheen over the upper face
        QLinearGradient sheen(0, c.y() - face, 0, c.y());
        sheen.setColorAt(0, QColor(255, 255, 255, 46));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(sheen);
        // The sheen covers only the upper part of the face and fades out at its centre line, where
        // the gradient ends.
        painter.drawEllipse(QRectF(c.x() - face * 0.8, c.y() - face * 0.96, face * 1.6, face));
    }
    painter.end();
    return canvas;
}

// Icons keep their transparency; the other pictures are opaque.
bool SaveIcon(const QImage& image, const QDir& dir, const char* resource) {
    // Only the part after the last slash is kept, so two resources with the same file name in
    // different folders would overwrite each other.
    const QString name = QString::fromLatin1(resource).section(QLatin1Char('/'), -1);
    const QString path = dir.filePath(name);
    // PNG stores colours not multiplied by alpha, so the premultiplied canvas is converted first.
    // The alpha itself is kept, unlike in Save.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "vestrel-make-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

// Converts to three channels, which drops alpha without blending. Pictures passed here therefore
// need to be opaque already, either through Finalise or because they were painted over an opaque
// part of the background.
bool Save(const QImage& image, const QDir& dir, const char* resource) {
    // ":/vestrel/name.png" is saved as dir/name.png.
    const QString name = QString::fromLatin1(resource).section(QLatin1Char('/'), -1);
    const QString path = dir.filePath(name);
    // PNG written without gamma or time chunks, so the bytes depend only on the pixels.
    if (!image.convertToFormat(QImage::Format_RGB888).save(path, "PNG")) {
        std::fprintf(stderr, "vestrel-make-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

QRect Scaled(const QRect& rect) {
    return QRect(rect.topLeft() * g_scale, rect.size() * g_scale);
}

// The window pictures at the scale being painted, into dir.
bool SaveWindowPictures(const QDir& dir) {
    bool ok = true;
    // Each button is painted over the part of the background it covers, and the background
    // then takes the buttons' normal pictures (the grey medallion for the start button), so
    // a button's normal picture and the background under it match pixel for pixel.
    QImage canvas = PaintBackground();
    const QImage base = canvas;
    QPainter onto(&canvas);
    for (int i = 0; i < 5; ++i) {
        const art::ButtonArt& button = *art::kButtons[i];
        const QRectF box(QPointF(0, 0), QSizeF(button.rect.size()));
        const State states[] = {State::Normal, State::Hover, State::Pressed};
        const char* names[] = {button.pic, button.picUp, button.picDown};
        for (int s = 0; s < 3; ++s) {
            QImage picture = base.copy(Scaled(button.rect));
            QPainter painter(&picture);
            SetupPainter(painter);
            PaintButton(painter, i, box, states[s]);
            painter.end();
            ok = Save(picture, dir, names[s]) && ok;
            // The start button's shown picture is a copy of its normal one; the others show
            // their normal picture itself.
            if (s == 0 && QLatin1String(button.picture) != QLatin1String(button.pic)) {
                ok = Save(picture, dir, button.picture) && ok;
            }
            if (s == 0 && i != 0) {
                onto.drawImage(Scaled(button.rect).topLeft(), picture);
            }
        }
        if (i == 0) {
            QImage grey = base.copy(Scaled(button.rect));
            QPainter painter(&grey);
            SetupPainter(painter);
            PaintMedallion(painter, box, QColor(78, 82, 90), QColor(128, 132, 140),
                           QColor(120, 124, 132), QColor(196, 198, 204), false);
            painter.end();
            onto.drawImage(Scaled(button.rect).topLeft(), grey);
        }
    }
    onto.end();
    const QImage background = Finalise(canvas, art::kBackgroundKey);
    ok = CheckKey(background, art::kBackgroundKey, "background") && ok;
    ok = Save(background, dir, art::kBackground) && ok;

    const QImage options = Finalise(PaintOptions(), art::kOptionsBackgroundKey);
    ok = CheckKey(options, art::kOptionsBackgroundKey, "options background") && ok;
    ok = Save(options, dir, art::kOptionsBackground) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vestrel-make-art OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "vestrel-make-art: no folder %s\n", argv[1]);
        return 2;
    }
    g_serif = LoadFont("/usr/share/fonts/opentype/urw-base35/P052-Bold.otf");
    g_sans = LoadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

    bool ok = SaveWindowPictures(dir);
    for (const art::IconArt& icon : art::kIcons) {
        ok = SaveIcon(PaintIcon(icon.size), dir, icon.name) && ok;
    }
    // The same pictures for screens scaled to 200 %.
    g_scale = 2;
    if (!dir.exists(QStringLiteral("2x")) && !dir.mkdir(QStringLiteral("2x"))) {
        std::fprintf(stderr, "vestrel-make-art: cannot make %s/2x\n", argv[1]);
        return 1;
    }
    ok = SaveWindowPictures(QDir(dir.filePath(QStringLiteral("2x")))) && ok;
    return ok ? 0 : 1;
}
