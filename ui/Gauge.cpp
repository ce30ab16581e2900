// The main window's progress bar: see Gauge.h.
#include "Gauge.h"

#include <QMouseEvent>
#include <QPainter>

#include "Art.h"

namespace vestrel {

// Paints the trough over the whole widget, then the filled share from the left. As this covers
// every pixel, WA_OpaquePaintEvent can spare Qt the erasing beforehand.
TGauge::TGauge(QColor fill, QWidget* parent) : QWidget(parent), m_fill(fill) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::Redraw() {
    // Counts requests, not paints: Qt may merge several update() calls into one paintEvent.
    ++m_repaints;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), art::ToQColor(layout::kGaugeTrough));
    const int filled = Model().FilledWidth(width());
    if (filled > 0) {
        painter.fillRect(0, 0, filled, height(), m_fill);
    }
}

void TGauge::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TGauge::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

}  // namespace vestrel
