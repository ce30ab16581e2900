// TForm1: the game options dialog on Windows. It reads seven of the game client's options
// from system-eu\option.ini below the current folder and writes them to system\option.ini
// there, as the Qt dialog does (ui_model/options_dialog.h and game_options.h).
#pragma once

#include <memory>

#include "Gauge.h"
#include "Label.h"
#include "ShapedForm.h"
#include "options_dialog.h"

namespace vestrel {

// A flat button without a window: its text over the background, no keyboard focus.
class TSpeedButton final : public TGraphicControl {
public:
    TSpeedButton(TShapedForm& form, layout::Rect rect, const std::wstring& text, HFONT font);
    void Paint(HDC dc) override;
    void LButtonDown(const TWMMouse&) override;
    void LButtonUp(const TWMMouse&) override;

private:
    std::wstring m_text;
    HFONT m_font;
    bool m_down = false;
};

class TForm1 final : public TShapedForm, public OptionsDialog {
public:
    // fmain: the main window, disabled while the dialog is open and enabled when it is left.
    explicit TForm1(HWND fmain);
    ~TForm1() override;

    // Creation: shape the dialog and read the options; a read error goes to the error report.
    void FormCreate();
    // Shows the dialog: centred in its monitor's work area the first time, then where it was.
    void Show();

    GameOptions Options() const override;
    void ShowOptions(const GameOptions& options) override;

    HWND ComboBox1 = nullptr;
    HWND ComboBox2 = nullptr;
    HWND ComboBox3 = nullptr;
    HWND ComboBox4 = nullptr;
    HWND CheckBox1 = nullptr;
    HWND CheckBox2 = nullptr;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PaintBackground(HDC dc) override;
    void DpiChanged() override;

private:
    void CreateControls();
    void PlaceChildWindows();
    void Leave() override;

    HWND m_fmain;
    UniqueFont m_font;       // the painted texts', in the layout's units
    UniqueFont m_childFont;  // the lists' and boxes', in the screen's pixels at the dialog's scale
    UniqueBrush m_listBrush;
    UniqueBrush m_panelBrush;
    SharedPicture m_picture;  // Image1's picture
    std::unique_ptr<TLabel> Label1;
    std::unique_ptr<TLabel> Label2;
    std::unique_ptr<TLabel> Label3;
    std::unique_ptr<TLabel> Label5;
    std::unique_ptr<TLabel> Label6;
    std::unique_ptr<TLabel> Label4;
    std::unique_ptr<TSpeedButton> SpeedButton1;
    std::unique_ptr<TSpeedButton> SpeedButton2;
    bool m_placed = false;
};

}  // namespace vestrel
