// The progress bar: see Gauge.h.
#include "Gauge.h"

#include "Art.h"

namespace vestrel {

namespace {

using art::ToColorRef;

// Fills without a brush: opaque text output of no characters paints just the rectangle in the
// background colour.
void Fill(HDC dc, const RECT& area, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

}  // namespace

TGauge::TGauge(TShapedForm& form, layout::Rect rect, layout::Rgb fill)
    : TGraphicControl(form, rect), m_fill(ToColorRef(fill)) {}

void TGauge::Paint(HDC dc) {
    const layout::Rect& r = Rect();
    Fill(dc, RECT{r.left, r.top, r.Right(), r.Bottom()}, ToColorRef(layout::kGaugeTrough));
    const int filled = Model().FilledWidth(r.width);
    if (filled > 0) {
        Fill(dc, RECT{r.left, r.top, r.left + filled, r.Bottom()}, m_fill);
    }
}

}  // namespace vestrel
