// TGauge: a thin progress bar without border or text: a fill colour on black for the whole
// percentage done. It redraws only when that percentage changes.
#pragma once

#include "ShapedForm.h"
#include "control_handles.h"
#include "gauge_model.h"

namespace vestrel {

class TGauge final : public TGraphicControl, public BarControl {
public:
    TGauge(TShapedForm& form, layout::Rect rect, layout::Rgb fill);

    // The arithmetic of GaugeModel; a negative maximum throws and changes nothing.
    void SetMaximum(int maximum) override;
    void SetPosition(int position) override;
    void AddToPosition(int delta) override;
    const GaugeModel& Model() const { return m_model; }

    void Paint(HDC dc) override;

private:
    GaugeModel m_model;
    COLORREF m_fill;
};

}  // namespace vestrel
