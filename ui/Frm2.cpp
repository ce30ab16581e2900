// The game options dialog: see Frm2.h.
#include "Frm2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <array>

#include "Art.h"
#include "ErrorReport.h"
#include "errors.h"

namespace vestrel {

namespace {

// Builds the options dialog in code and carries seven option values between its controls and a
// GameOptions record. The constructor creates the controls, then FormCreate shapes the window from
// its picture and has LoadGameOptions read the options. Options and ShowOptions are the overrides
// through which the OptionsDialog base reads and fills the controls. Button clicks and window
// closes run their handlers inside Guarded, and Leave hides the dialog instead of destroying it,
// so the same object can be shown again.
const QColor kTextColour = art::ToQColor(layout::kOptionsTextColour);

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("sans-serif")});
    // Sized in pixels, not points, so the text keeps its proportion to the layout's pixel
    // rectangles whatever the screen's DPI.
    font.setPixelSize(layout::kOptionsFontPixelHeight);
    return font;
}

// Sets background and text for several roles at once, because windows, list fields and buttons
// each draw from a different one.
void SetColours(QWidget* widget, QColor background, QColor text) {
    QPalette palette = widget->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, background);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, text);
    }
    widget->setPalette(palette);
}

// The labels are sized for the dialog's own typeface; where a stand-in typeface draws the text
// wider, the label grows away from the control it names (leftwards for the captions before the
// lists, which end at the lists), so no text is cut.
QLabel* MakeLabel(QWidget* parent, const char* text, QRect geometry, bool growLeft = true) {
    auto* label = new SolidLabel(QString::fromLatin1(text), parent);
    label->setFont(DialogFont());
    const int wanted = label->fontMetrics().horizontalAdvance(label->text()) + 1;
    if (wanted > geometry.width()) {
        if (growLeft) {
            // Moves only the left edge: with left 100, width 50 and 70 wanted, right() is 149, so
            // left becomes 80 and the text still ends at 149. The 0 stops it at the parent's edge.
            geometry.setLeft(std::max(0, geometry.right() + 1 - wanted));
        } else {
            // Here the left edge stays and the width stops at the parent's right edge, so the
            // parent must already have its geometry.
            geometry.setWidth(std::min(wanted, parent->width() - geometry.left()));
        }
    }
    label->setGeometry(geometry);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kTextColour);
    label->setPalette(palette);
    return label;
}

QComboBox* MakeList(QWidget* parent, QRect geometry, const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setGeometry(geometry);
    list->setEditable(false);
    list->addItems(items);
    // Adding items to an empty combo box selects the first one; -1 undoes that, so the list shows
    // no choice until ShowOptions sets one.
    list->setCurrentIndex(-1);
    list->setFont(DialogFont());
    SetColours(list, art::ToQColor(layout::kOptionsListColour), kTextColour);
    return list;
}

QCheckBox* MakeCheckBox(QWidget* parent, QRect geometry) {
    auto* box = new QCheckBox(parent);
    box->setGeometry(geometry);
    return box;
}

QPushButton* MakeSpeedButton(QWidget* parent, const char* text, QRect geometry) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setGeometry(geometry);
    button->setFlat(true);
    // A click leaves the keyboard focus where it was, and Tab passes the button by.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(DialogFont());
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, art::ToQColor(layout::kOptionsButtonTextColour));
    button->setPalette(palette);
    return button;
}

// Keeps the array's order, since an item's position is the index that Options returns and
// ShowOptions expects.
template <std::size_t N>
QStringList ItemList(const std::array<const char*, N>& items) {
    QStringList list;
    for (const char* item : items) {
        list << QString::fromLatin1(item);
    }
    return list;
}

}  // namespace

// CreateControls must come before FormCreate, which takes the picture from Image1 and fills the
// lists and check boxes.
TForm1::TForm1(QWidget* fmain) : TShapedForm(nullptr), m_fmain(fmain) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(DialogFont());
    setFixedSize(art::kOptionsBackgroundSize);
    // The form colour, until the picture is painted.
    SetColours(this, art::ToQColor(layout::kOptionsFormColour), kTextColour);
    CreateControls();
    FormCreate();
}

void TForm1::CreateControls() {
    const QImage picture = art::LoadImage(art::kOptionsBackground);
    // Never shown as a label: it holds the picture from which FormCreate shapes the form.
    Image1 = new QLabel(this);
    Image1->setGeometry(picture.rect());
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->hide();

    Label1 = MakeLabel(this, kResolutionLabel, art::ToQRect(layout::kOptionsLabel1Rect));
    Label2 = MakeLabel(this, kColourLabel, art::ToQRect(layout::kOptionsLabel2Rect));
    Label3 = MakeLabel(this, kRefreshLabel, art::ToQRect(layout::kOptionsLabel3Rect));
    ComboBox1 =
        MakeList(this, art::ToQRect(layout::kOptionsComboBox1Rect), ItemList(kResolutionItems));
    ComboBox2 = MakeList(this, art::ToQRect(layout::kOptionsComboBox2Rect), ItemList(kColourItems));
    ComboBox3 =
        MakeList(this, art::ToQRect(layout::kOptionsComboBox3Rect), ItemList(kRefreshItems));

    Panel1 = new QWidget(this);
    Panel1->setGeometry(art::kOptionsPanelRect);
    // A plain child widget does not fill its background by default, so without this the panel
    // colour would not appear.
    Panel1->setAutoFillBackground(true);
    SetColours(Panel1, art::ToQColor(layout::kOptionsPanelColour), kTextColour);
    // The check boxes and their labels are children of Panel1, so their rectangles count from the
    // panel's corner, not the dialog's.
    CheckBox1 = MakeCheckBox(Panel1, art::ToQRect(layout::kOptionsCheckBox1Rect));
    Label5 = MakeLabel(Panel1, kLowDetailsLabel, art::ToQRect(layout::kOptionsLabel5Rect), false);
    CheckBox2 = MakeCheckBox(Panel1, art::ToQRect(layout::kOptionsCheckBox2Rect));
    Label6 = MakeLabel(Panel1, kFullScreenLabel, art::ToQRect(layout::kOptionsLabel6Rect), false);

    Label4 = MakeLabel(this, kLootLabel, art::ToQRect(layout::kOptionsLabel4Rect));
    ComboBox4 = MakeList(this, art::ToQRect(layout::kOptionsComboBox4Rect), ItemList(kLootItems));
    SpeedButton1 = MakeSpeedButton(this, kApplyText, art::kOptionsApplyRect);
    SpeedButton2 = MakeSpeedButton(this, kCancelText, art::kOptionsCancelRect);

    // Set explicitly because the default follows creation order, which would put both check boxes
    // before ComboBox4.
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, ComboBox3);
    setTabOrder(ComboBox3, ComboBox4);
    setTabOrder(ComboBox4, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);

    connect(SpeedButton1, &QPushButton::clicked, this,
            [this] { Guarded([this] { SpeedButton1Click(); }, this); });
    connect(SpeedButton2, &QPushButton::clicked, this,
            [this] { Guarded([this] { SpeedButton2Click(); }, this); });
}

void TForm1::FormCreate() {
    ShapeFormFromPicture(Image1->pixmap().toImage());
    // Guarded keeps a failed read from leaving the constructor, so the dialog still gets built.
    Guarded([this] { LoadGameOptions(); });
}

// A list without a selection gives -1, so the caller must expect that value as well as real
// indexes.
GameOptions TForm1::Options() const {
    return GameOptions{
        .resolution = ComboBox1->currentIndex(),
        .colour = ComboBox2->currentIndex(),
        .refresh = ComboBox3->currentIndex(),
        .lowDetails = CheckBox1->isChecked(),
        .fullScreen = CheckBox2->isChecked(),
        .loot = ComboBox4->currentIndex(),
    };
}

// An index of -1 clears the list's selection.
void TForm1::ShowOptions(const GameOptions& options) {
    ComboBox1->setCurrentIndex(options.resolution);
    ComboBox2->setCurrentIndex(options.colour);
    ComboBox3->setCurrentIndex(options.refresh);
    CheckBox1->setChecked(options.lowDetails);
    CheckBox2->setChecked(options.fullScreen);
    ComboBox4->setCurrentIndex(options.loot);
}

// Uses hide() because close() would be refused by closeEvent and run SpeedButton2Click again. The
// QPointer turns null if the main window is destroyed first.
void TForm1::Leave() {
    hide();
    if (m_fmain != nullptr) {
        m_fmain->setEnabled(true);
    }
}

void TForm1::showEvent(QShowEvent* event) {
    TShapedForm::showEvent(event);
    if (m_placed) {
        return;  // later showings keep the place where the player left it
    }
    m_placed = true;
    if (const QScreen* monitor = screen()) {
        // Subtracts the dialog's own centre from the screen's: on a free area of 1920 by 1040 at
        // (0, 0), a 400 by 300 dialog goes to (959 - 199, 519 - 149) = (760, 370).
        move(monitor->availableGeometry().center() - rect().center());
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Refused before the handler runs, so Qt does not hide the dialog itself even if the handler
    // raises.
    event->ignore();
    Guarded([this] { SpeedButton2Click(); }, this);
}

}  // namespace vestrel
