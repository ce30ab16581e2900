// TForm1: the game options dialog. It reads seven of the game client's options from
// system-eu\option.ini below the current folder and writes them to system\option.ini there;
// what it does with them is shared with the Win32 dialog (ui_model/options_dialog.h).
#pragma once

#include <QPointer>
#include <filesystem>

#include "ShapedForm.h"
#include "options_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vestrel {

class TForm1 final : public TShapedForm, public OptionsDialog {
    Q_OBJECT
public:
    // fmain: the main window, disabled while the dialog is open and enabled when it is left.
    explicit TForm1(QWidget* fmain);

    // Creation: shape the dialog and read the options; a read error goes to the error report.
    void FormCreate();

    GameOptions Options() const override;
    void ShowOptions(const GameOptions& options) override;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QWidget* Panel1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label5 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // A close by the window system (its close command, Alt+F4) acts as Cancel, so the main
    // window is never left disabled behind a hidden dialog.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void Leave() override;

    QPointer<QWidget> m_fmain;
    bool m_placed = false;
};

}  // namespace vestrel
