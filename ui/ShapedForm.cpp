// Picture-shaped frameless windows and their drag.
#include "ShapedForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWindow>
#include <cstdint>
#include <vector>

#include "key_colour_outline.h"

namespace vestrel {

QRegion ShapeRegion(const QImage& picture) {
    if (picture.isNull()) {
        return {};
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const std::vector<OutlineRect> outline =
        KeyColourOutline(reinterpret_cast<const std::uint32_t*>(rgb.constBits()), rgb.width(),
                         rgb.height(), rgb.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb)));
    // Already in the banded order QRegion keeps, so it is handed over as it stands.
    QList<QRect> rects;
    rects.reserve(static_cast<qsizetype>(outline.size()));
    for (const OutlineRect& r : outline) {
        rects.append(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    }
    QRegion region;
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    return region;
}

bool NeedsTransparentKey() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TShapedForm::TShapedForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_transparentKey(NeedsTransparentKey()) {
    // The attribute must be set before the native window exists to give it an alpha channel.
    if (m_transparentKey) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
}

void TShapedForm::ShapeFormFromPicture(const QImage& picture) {
    QImage shown = picture.convertToFormat(QImage::Format_RGB32);
    if (m_transparentKey && !shown.isNull()) {
        const QRgb key = shown.pixel(0, 0);
        shown = shown.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < shown.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                if (line[x] == key) {
                    line[x] = 0;
                }
            }
        }
    }
    m_background = QPixmap::fromImage(shown);
    m_shape = ShapeRegion(picture);
    m_shaped = true;
    // An empty region would clear the mask and show the whole rectangle; a picture made only
    // of its key colour leaves nothing of the window, so give it a shape outside itself.
    setMask(m_shape.isEmpty() ? QRegion(-1, -1, 1, 1) : m_shape);
    update();
}

void TShapedForm::FormMouseDown(Qt::MouseButton /*button*/, QPoint pos) {
    Draging = true;
    X0 = pos.x();
    Y0 = pos.y();
    // A Wayland client cannot place its own window: the compositor moves it instead, and
    // then the release never reaches us, so our own drag must not stay armed.
    if (m_transparentKey && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        Draging = false;
    }
}

void TShapedForm::FormMouseMove(QPoint pos) {
    if (!Draging) {
        return;
    }
    // Two moves of their own, horizontal first; the next event then reports its position
    // relative to the moved window, so the grabbed point stays under the cursor.
    move(x() + pos.x() - X0, y());
    move(x(), y() + pos.y() - Y0);
}

void TShapedForm::FormMouseUp(Qt::MouseButton /*button*/, QPoint /*pos*/) {
    Draging = false;
}

bool TShapedForm::HitsShape(QPoint pos) const {
    // The window system already routes presses on cut-out pixels elsewhere where it shapes
    // input; this keeps the same rule where it does not (offscreen, some compositors).
    return !m_shaped || m_shape.contains(pos);
}

void TShapedForm::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_shaped) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    if (m_transparentKey) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    painter.drawPixmap(0, 0, m_background);
}

void TShapedForm::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!HitsShape(pos)) {
        event->ignore();
        return;
    }
    event->accept();
    FormMouseDown(event->button(), pos);
}

void TShapedForm::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt turns the second press of a double click into this event; for the form it is a
    // press like any other.
    mousePressEvent(event);
}

void TShapedForm::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    FormMouseMove(event->position().toPoint());
}

void TShapedForm::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    FormMouseUp(event->button(), event->position().toPoint());
}

}  // namespace vestrel
