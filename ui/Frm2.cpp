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
#include <cerrno>
#include <cstdlib>

#include "Art.h"
#include "ErrorReport.h"
#include "errors.h"
#include "paths.h"
#include "profile.h"

namespace vestrel {

namespace {

const QColor kTextColour(202, 202, 202);

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(11);
    return font;
}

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
            geometry.setLeft(std::max(0, geometry.right() + 1 - wanted));
        } else {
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
    list->setCurrentIndex(-1);
    list->setFont(DialogFont());
    SetColours(list, QColor(47, 60, 83), kTextColour);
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
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(DialogFont());
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(232, 232, 232));
    button->setPalette(palette);
    return button;
}

// Index of value in choices, or -1.
template <std::size_t N>
int IndexOf(const std::array<std::int64_t, N>& choices, std::int64_t value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (choices[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The text written for a list's item, or "" when no item (or an unknown one) is selected.
template <std::size_t N>
std::string ChosenText(const QComboBox* list, const std::array<const char*, N>& texts) {
    const int index = list->currentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < N ? texts[index] : "";
}

bool IsNumber(const std::string& text, double& value) {
    if (const auto integer = ParseProfileInteger(text)) {
        value = *integer;
        return true;
    }
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0;
}

std::filesystem::path BelowCurrentFolder(const char* relative) {
    return ResolveRelative(std::filesystem::current_path(), relative);
}

}  // namespace

bool OptionTextToBool(const std::string& text) {
    double number = 0;
    if (IsNumber(text, number)) {
        return number != 0;
    }
    const QString lower = QString::fromStdString(text).toLower();
    if (lower == QLatin1String("true")) {
        return true;
    }
    if (lower == QLatin1String("false")) {
        return false;
    }
    throw Error("'" + text + "' is not a valid boolean value");
}

TForm1::TForm1(QWidget* fmain) : TShapedForm(nullptr), m_fmain(fmain) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(DialogFont());
    setFixedSize(art::kOptionsBackgroundSize);
    SetColours(this, Qt::black, kTextColour);  // the form colour, until the picture is painted
    CreateControls();
    FormCreate();
}

void TForm1::CreateControls() {
    const QImage picture = art::LoadImage(art::kOptionsBackground);
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, picture.width(), picture.height());
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->hide();

    Label1 = MakeLabel(this, "Resolution :", {25, 51, 56, 13});
    Label2 = MakeLabel(this, "Color quality :", {18, 75, 63, 13});
    Label3 = MakeLabel(this, "Refresh rate :", {17, 99, 64, 13});
    ComboBox1 = MakeList(this, {90, 48, 93, 21},
                         {"640x480", "800x600", "1024x768", "1280x960", "1280x1024"});
    ComboBox2 = MakeList(this, {90, 72, 93, 21}, {"32 Bit", "16 Bit"});
    ComboBox3 = MakeList(this, {90, 96, 93, 21}, {"60 hz", "75 hz", "85 hz", "100 hz"});

    Panel1 = new QWidget(this);
    Panel1->setGeometry(art::kOptionsPanelRect);
    Panel1->setAutoFillBackground(true);
    SetColours(Panel1, QColor(36, 55, 85), kTextColour);
    CheckBox1 = MakeCheckBox(Panel1, {3, 2, 15, 17});
    Label5 = MakeLabel(Panel1, "Low Details", {24, 3, 55, 13}, false);
    CheckBox2 = MakeCheckBox(Panel1, {3, 19, 15, 17});
    Label6 = MakeLabel(Panel1, "Full Screen", {24, 20, 53, 13}, false);

    Label4 = MakeLabel(this, "Loot :", {22, 163, 27, 13});
    ComboBox4 = MakeList(this, {56, 160, 127, 21},
                         {"Finders Keepers", "Random", "Random including spoil", "By turn",
                          "By turn including spoil"});
    SpeedButton1 = MakeSpeedButton(this, "Apply", art::kOptionsApplyRect);
    SpeedButton2 = MakeSpeedButton(this, "Cancel", art::kOptionsCancelRect);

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
    Guarded([this] { LoadGameOptions(); });
}

void TForm1::LoadGameOptions() {
    const ProfileFile file = ProfileFile::Load(BelowCurrentFolder(kOptionsReadFile));

    const std::int64_t width = file.ReadInteger("Video", "GamePlayViewportX", 0);
    const std::int64_t height = file.ReadInteger("Video", "GamePlayViewportY", 0);
    // The resolution is known by the sum of its width and height alone.
    if (const int item = IndexOf<5>({1120, 1400, 1792, 2240, 2304}, width + height); item >= 0) {
        ComboBox1->setCurrentIndex(item);
    }
    if (const int item = IndexOf<2>({32, 16}, file.ReadInteger("Video", "ColorBits", 0));
        item >= 0) {
        ComboBox2->setCurrentIndex(item);
    }
    if (const int item = IndexOf<4>({60, 75, 85, 100}, file.ReadInteger("Video", "RefreshRate", 0));
        item >= 0) {
        ComboBox3->setCurrentIndex(item);
    }
    CheckBox1->setChecked(OptionTextToBool(file.ReadString("Video", "IsKeepMinFrameRate", "true")));
    CheckBox2->setChecked(OptionTextToBool(file.ReadString("Video", "StartupFullScreen", "false")));
    const int loot = file.ReadInteger("Game", "PartyLooting", 0);
    ComboBox4->setCurrentIndex(loot >= 0 && loot < ComboBox4->count() ? loot : -1);
}

void TForm1::SaveGameOptions() {
    static constexpr std::array<const char*, 5> kWidths{"640", "800", "1024", "1280", "1280"};
    static constexpr std::array<const char*, 5> kHeights{"480", "600", "768", "960", "1024"};
    static constexpr std::array<const char*, 4> kRates{"60", "75", "85", "100"};
    const std::pair<const char*, std::string> video[] = {
        {"GamePlayViewportX", ChosenText(ComboBox1, kWidths)},
        {"GamePlayViewportY", ChosenText(ComboBox1, kHeights)},
        {"ColorBits", ComboBox2->currentIndex() == 0 ? "32" : "16"},
        {"RefreshRate", ChosenText(ComboBox3, kRates)},
        {"IsKeepMinFrameRate", CheckBox1->isChecked() ? "true" : "false"},
        {"StartupFullScreen", CheckBox2->isChecked() ? "true" : "false"},
    };
    const auto file = BelowCurrentFolder(kOptionsWriteFile);
    for (const auto& [key, value] : video) {
        WriteProfileString(file, "Video", key, value);
    }
    WriteProfileString(file, "Game", "PartyLooting", std::to_string(ComboBox4->currentIndex()));
}

void TForm1::SpeedButton1Click() {
    SaveGameOptions();
    Leave();
}

void TForm1::SpeedButton2Click() {
    Leave();
}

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
        move(monitor->availableGeometry().center() - rect().center());
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { SpeedButton2Click(); }, this);
}

}  // namespace vestrel
