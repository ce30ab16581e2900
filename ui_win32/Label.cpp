// The label: see Label.h.
#include "Label.h"

#include "Art.h"

namespace vestrel {

TLabel::TLabel(TShapedForm& form, layout::Rect rect, const std::wstring& text, HFONT font,
               layout::Rgb colour, bool centred)
    : TGraphicControl(form, rect),
      m_text(text),
      m_font(font),
      m_colour(art::ToColorRef(colour)),
      m_centred(centred) {}

void TLabel::SetText(const std::wstring& text) {
    if (text != m_text) {
        m_text = text;
        Invalidate();
    }
}

namespace {

SIZE TextSize(HFONT font, const std::wstring& text) {
    HDC screen = GetDC(nullptr);
    SIZE size{};
    {
        // The inner scope puts the old font back before the screen's device context is released.
        SelectObjectScope select(screen, font);
        GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    }
    ReleaseDC(nullptr, screen);
    return size;
}

}  // namespace

void TLabel::GrowToText(bool leftwards) {
    // One pixel more than the measured width leaves a little slack at the edge.
    const int wanted = TextSize(m_font, m_text).cx + 1;
    layout::Rect rect = Rect();
    if (wanted <= rect.width) {
        return;
    }
    if (leftwards) {
        const int right = rect.Right();
        // The left edge stops at the window's edge. With right at 90 and 100 wanted, left becomes
        // 0 and the width 90, so the right edge holds and the text is cut.
        rect.left = right - wanted < 0 ? 0 : right - wanted;
        rect.width = right - rect.left;
    } else {
        rect.width = wanted;
    }
    SetRect(rect);
}

void TLabel::SizeToText() {
    const SIZE size = TextSize(m_font, m_text);
    layout::Rect rect = Rect();
    rect.width = size.cx;
    rect.height = size.cy;
    SetRect(rect);
}

void TLabel::Paint(HDC dc) {
    const layout::Rect& r = Rect();
    SelectObjectScope select(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_colour);
    RECT area{r.left, r.top, r.Right(), r.Bottom()};
    if (m_centred) {
        // Centred on the label's middle even when wider than the label: cut at both ends.
        SIZE size{};
        GetTextExtentPoint32W(dc, m_text.c_str(), static_cast<int>(m_text.size()), &size);
        // The offset may be negative: a 140-pixel text in a 100-pixel label starts 20 pixels left
        // of it, and clipping takes 20 pixels from each end.
        const int left = r.left + (r.width - size.cx) / 2;
        ExtTextOutW(dc, left, r.top, ETO_CLIPPED, &area, m_text.c_str(),
                    static_cast<UINT>(m_text.size()), nullptr);
    } else {
        ExtTextOutW(dc, r.left, r.top, ETO_CLIPPED, &area, m_text.c_str(),
                    static_cast<UINT>(m_text.size()), nullptr);
    }
}

}  // namespace vestrel
