// TForm1: the game options dialog. It reads seven of the game client's options from
// system-eu\option.ini below the current folder and writes them to system\option.ini there.
#pragma once

#include <QPointer>
#include <filesystem>

#include "ShapedForm.h"
#include "game_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vestrel {

class TForm1 final : public TShapedForm {
    Q_OBJECT
public:
    // fmain: the main window, disabled while the dialog is open and enabled when it is left.
    explicit TForm1(QWidget* fmain);

    // Creation: shape the dialog and read the options; a read error goes to the error report.
    void FormCreate();
    // Throw on a value that is not a boolean; the controls read so far keep their values.
    void LoadGameOptions();
    // Throws IoError("Unable to write to <file>") when the file cannot be written.
    void SaveGameOptions();
    void SpeedButton1Click();  // Apply
    void SpeedButton2Click();  // Cancel

    // The options as the controls hold them, and the controls set to options.
    GameOptions Options() const;
    void ShowOptions(const GameOptions& options);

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
    void Leave();

    QPointer<QWidget> m_fmain;
    bool m_placed = false;
};

}  // namespace vestrel
