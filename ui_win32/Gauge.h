// TGauge: a thin progress bar without border or text: a fill colour on black for the whole
// percentage done. It redraws only when that percentage changes.
#pragma once

#include "ShapedForm.h"
#include "control_handles.h"

namespace vestrel {

class TGauge final : public TGraphicControl, public ModelBar {
public:
    TGauge(TShapedForm& form, layout::Rect rect, layout::Rgb fill);

    void Paint(HDC dc) override;

private:
    void Redraw() override { Invalidate(); }

    COLORREF m_fill;
};

}  // namespace vestrel
