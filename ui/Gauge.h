// The thin progress bar of the main window: fills a whole-percent share of its width in its
// colour on black, and repaints only when that share or the maximum changes.
#pragma once

#include <QColor>
#include <QWidget>

#include "control_handles.h"

namespace vestrel {

class TGauge final : public QWidget, public ModelBar {
    Q_OBJECT
public:
    TGauge(QColor fill, QWidget* parent = nullptr);

    int RepaintRequests() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press on the bar is the bar's own: it must not drag the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Redraw() override;

    QColor m_fill;
    int m_repaints = 0;
};

}  // namespace vestrel
