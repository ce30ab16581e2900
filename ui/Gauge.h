// The thin progress bar of the main window: fills a whole-percent share of its width in its
// colour on black, and repaints only when that share or the maximum changes.
#pragma once

#include <QColor>
#include <QWidget>

#include "control_handles.h"
#include "gauge_model.h"

namespace vestrel {

class TGauge final : public QWidget, public BarControl {
    Q_OBJECT
public:
    TGauge(QColor fill, QWidget* parent = nullptr);

    void SetMaximum(int maximum) override;  // throws Error for a negative maximum, changing nothing
    void SetPosition(int position) override;
    void AddToPosition(int delta) override;
    const GaugeModel& Model() const { return m_model; }
    int RepaintRequests() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press on the bar is the bar's own: it must not drag the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Redraw();

    GaugeModel m_model;
    QColor m_fill;
    int m_repaints = 0;
};

}  // namespace vestrel
