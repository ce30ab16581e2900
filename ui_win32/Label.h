// TLabel: a text of the windows, drawn over the background without a background of its own.
#pragma once

#include <string>

#include "ShapedForm.h"

namespace vestrel {

// A text drawn over the background (transparent), either sized to its text from its top-left
// corner or fixed and centred, a longer text then cut at both ends.
class TLabel final : public TGraphicControl {
public:
    TLabel(TShapedForm& form, layout::Rect rect, const std::wstring& text, HFONT font,
           layout::Rgb colour, bool centred);

    const std::wstring& Text() const { return m_text; }
    void SetText(const std::wstring& text);
    // Gives the label the width and height of its text.
    void SizeToText();
    // Where a stand-in typeface draws the text wider than the label, widens the label away
    // from the control it names: leftwards (keeping its right edge) or rightwards.
    void GrowToText(bool leftwards);

    void Paint(HDC dc) override;

private:
    std::wstring m_text;
    HFONT m_font;
    COLORREF m_colour;
    bool m_centred;
};

}  // namespace vestrel
