// The game options dialog on Windows: see Frm2.h.
#include "Frm2.h"

#include <commctrl.h>

#include "Art.h"
#include "ErrorReport.h"
#include "MainControls.h"
#include "WinText.h"

namespace vestrel {

namespace {

using art::ToColorRef;

// A list's height includes its open drop-down part.
constexpr int kDropDownHeight = 120;

// The panel's controls are placed relative to the panel.
layout::Rect InPanel(const layout::Rect& r) {
    return {layout::kOptionsPanelRect.left + r.left, layout::kOptionsPanelRect.top + r.top, r.width,
            r.height};
}

template <std::size_t N>
HWND MakeList(HWND parent, const layout::Rect& r, const std::array<const char*, N>& items,
              HFONT font) {
    // The height includes the drop-down part.
    HWND list = CreateWindowExW(0, L"COMBOBOX", L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                r.left, r.top, r.width, r.height + kDropDownHeight, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const char* item : items) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return list;
}

// The box carries no text of its own; a separate label beside it does. As an automatic check box
// it toggles itself on a click, so no message handling is needed for that.
HWND MakeCheckBox(HWND parent, const layout::Rect& r) {
    return CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                           r.left, r.top, r.width, r.height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Gives the zero-based index, or -1 (CB_ERR) when nothing is selected.
int Selected(HWND list) {
    return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
}

// An index of -1 or one past the last item leaves the list blank rather than failing.
void Select(HWND list, int index) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool Checked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Check(HWND box, bool checked) {
    SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

TSpeedButton::TSpeedButton(TShapedForm& form, layout::Rect rect, const std::wstring& text,
                           HFONT font)
    : TGraphicControl(form, rect), m_text(text), m_font(font) {}

void TSpeedButton::Paint(HDC dc) {
    const layout::Rect& r = Rect();
    SelectObjectScope select(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(layout::kOptionsButtonTextColour));
    // Pressed, the text sinks by a pixel, as a flat button's does.
    RECT area{r.left + (m_down ? 1 : 0), r.top + (m_down ? 1 : 0), r.Right(), r.Bottom()};
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Only the pressed look is handled here; the button's action is attached to OnClick by the form.
void TSpeedButton::LButtonDown(const TWMMouse&) {
    m_down = true;
    Invalidate();
}

void TSpeedButton::LButtonUp(const TWMMouse&) {
    m_down = false;
    Invalidate();
}

TForm1::TForm1(HWND fmain)
    // Owned by the main window, which it is the dialog of: no taskbar button of its own, and
    // never behind the window it disables.
    : TShapedForm(L"Form1", layout::kOptionsBackgroundSize, ToColorRef(layout::kOptionsFormColour),
                  fmain),
      m_fmain(fmain),
      m_font(MakeWindowFont(layout::kOptionsFontPixelHeight, false, L"MS Sans Serif")),
      m_listBrush(CreateSolidBrush(ToColorRef(layout::kOptionsListColour))),
      m_panelBrush(CreateSolidBrush(ToColorRef(layout::kOptionsPanelColour))),
      m_picture(art::LoadPicture(art::kOptionsBackground)) {
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    // The captions before the lists end at the lists; the boxes' texts start at the boxes.
    const auto label = [this](const layout::Rect& r, const char* text, bool leftwards = true) {
        auto made = std::make_unique<TLabel>(*this, r, Widen(text), m_font.get(),
                                             layout::kOptionsTextColour, false);
        made->GrowToText(leftwards);
        return made;
    };
    Label1 = label(layout::kOptionsLabel1Rect, kResolutionLabel);
    Label2 = label(layout::kOptionsLabel2Rect, kColourLabel);
    Label3 = label(layout::kOptionsLabel3Rect, kRefreshLabel);
    // Created in tab order: the four lists, then the two boxes of the panel.
    ComboBox1 = MakeList(Handle(), layout::kOptionsComboBox1Rect, kResolutionItems, m_font.get());
    ComboBox2 = MakeList(Handle(), layout::kOptionsComboBox2Rect, kColourItems, m_font.get());
    ComboBox3 = MakeList(Handle(), layout::kOptionsComboBox3Rect, kRefreshItems, m_font.get());
    ComboBox4 = MakeList(Handle(), layout::kOptionsComboBox4Rect, kLootItems, m_font.get());
    CheckBox1 = MakeCheckBox(Handle(), InPanel(layout::kOptionsCheckBox1Rect));
    CheckBox2 = MakeCheckBox(Handle(), InPanel(layout::kOptionsCheckBox2Rect));
    PlaceChildWindows();
    Label5 = label(InPanel(layout::kOptionsLabel5Rect), kLowDetailsLabel, false);
    Label6 = label(InPanel(layout::kOptionsLabel6Rect), kFullScreenLabel, false);
    Label4 = label(layout::kOptionsLabel4Rect, kLootLabel);
    SpeedButton1 = std::make_unique<TSpeedButton>(*this, layout::kOptionsApplyRect,
                                                  Widen(kApplyText), m_font.get());
    SpeedButton2 = std::make_unique<TSpeedButton>(*this, layout::kOptionsCancelRect,
                                                  Widen(kCancelText), m_font.get());
    SpeedButton1->OnClick = [this] { Guarded([this] { SpeedButton1Click(); }, Handle()); };
    SpeedButton2->OnClick = [this] { Guarded([this] { SpeedButton2Click(); }, Handle()); };
}

void TForm1::PlaceChildWindows() {
    // Child windows are placed and lettered in the screen's pixels, at the dialog's scale.
    const RECT height = DeviceRect({0, 0, 0, layout::kOptionsFontPixelHeight});
    m_childFont = MakeWindowFont(height.bottom, false, L"MS Sans Serif");
    struct Placed {
        HWND control;
        layout::Rect rect;
    };
    const auto withDropDown = [](layout::Rect r) {
        r.height += kDropDownHeight;
        return r;
    };
    for (const Placed& placed : {
             Placed{ComboBox1, withDropDown(layout::kOptionsComboBox1Rect)},
             Placed{ComboBox2, withDropDown(layout::kOptionsComboBox2Rect)},
             Placed{ComboBox3, withDropDown(layout::kOptionsComboBox3Rect)},
             Placed{ComboBox4, withDropDown(layout::kOptionsComboBox4Rect)},
             Placed{CheckBox1, InPanel(layout::kOptionsCheckBox1Rect)},
             Placed{CheckBox2, InPanel(layout::kOptionsCheckBox2Rect)},
         }) {
        const RECT r = DeviceRect(placed.rect);
        MoveWindow(placed.control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(m_childFont.get()), TRUE);
    }
}

void TForm1::DpiChanged() {
    PlaceChildWindows();
}

// Shaping runs outside Guarded, so its failure leaves the constructor and no dialog comes into
// being. A failed load is only reported, and the dialog stays usable.
void TForm1::FormCreate() {
    ShapeFormFromPicture(m_picture);
    Guarded([this] { LoadGameOptions(); }, Handle());
}

// Takes a snapshot of the controls. The pairing of fields and controls must match ShowOptions, or
// a loaded value would be saved under another option.
GameOptions TForm1::Options() const {
    return GameOptions{
        .resolution = Selected(ComboBox1),
        .colour = Selected(ComboBox2),
        .refresh = Selected(ComboBox3),
        .lowDetails = Checked(CheckBox1),
        .fullScreen = Checked(CheckBox2),
        .loot = Selected(ComboBox4),
    };
}

void TForm1::ShowOptions(const GameOptions& options) {
    Select(ComboBox1, options.resolution);
    Select(ComboBox2, options.colour);
    Select(ComboBox3, options.refresh);
    Check(CheckBox1, options.lowDetails);
    Check(CheckBox2, options.fullScreen);
    Select(ComboBox4, options.loot);
}

// Hides the window instead of destroying it, which keeps the controls and the position for the
// next Show. Without a main window there is nothing to enable or bring forward.
void TForm1::Leave() {
    ShowWindow(Handle(), SW_HIDE);
    if (m_fmain != nullptr) {
        EnableWindow(m_fmain, TRUE);
        SetForegroundWindow(m_fmain);
    }
}

void TForm1::Show() {
    if (!m_placed) {
        m_placed = true;  // later showings keep the place where the player left it
        CenterOnMonitor();
    }
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
}

// Paints just the panel; the check boxes get the same brush in HandleMessage and so blend into it.
void TForm1::PaintBackground(HDC dc) {
    const layout::Rect& r = layout::kOptionsPanelRect;
    const RECT panel{r.left, r.top, r.Right(), r.Bottom()};
    FillRect(dc, &panel, m_panelBrush.get());
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            // These messages carry the asking control in lParam and its device context in wParam.
            const HWND control = reinterpret_cast<HWND>(lParam);
            const bool box = control == CheckBox1 || control == CheckBox2;
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, ToColorRef(layout::kOptionsTextColour));
            // The colour behind the text must match the brush returned below, or the text would
            // stand on a patch of another colour.
            SetBkColor(dc,
                       ToColorRef(box ? layout::kOptionsPanelColour : layout::kOptionsListColour));
            // The system does not delete a brush returned here, so the form keeps ownership and
            // can return it for every repaint.
            return reinterpret_cast<LRESULT>(box ? m_panelBrush.get() : m_listBrush.get());
        }
        case WM_CLOSE:
            // A close by the window system acts as Cancel, so the main window is never left
            // disabled behind a hidden dialog.
            Guarded([this] { SpeedButton2Click(); }, Handle());
            // Returning without the default handling matters: DefWindowProc answers WM_CLOSE by
            // destroying the window.
            return 0;
        default:
            return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vestrel
