// The options dialog's behaviour, the same in every front end: the options read into its
// controls when it is made, Apply writing them and leaving, Cancel leaving. A front end's
// dialog derives from OptionsDialog and adds only its controls and how it leaves.
#pragma once

#include "game_options.h"

namespace vestrel {

class OptionsDialog {
public:
    // Throws on a value that is not a boolean; the controls read so far keep their values.
    void LoadGameOptions();
    // Throws IoError("Unable to write to <file>") when the file cannot be written.
    void SaveGameOptions();
    void SpeedButton1Click();  // Apply
    void SpeedButton2Click();  // Cancel

    // The options as the controls hold them, and the controls set to options.
    virtual GameOptions Options() const = 0;
    virtual void ShowOptions(const GameOptions& options) = 0;

protected:
    OptionsDialog() = default;
    ~OptionsDialog() = default;
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    // Hides the dialog and gives the main window its input back.
    virtual void Leave() = 0;
};

}  // namespace vestrel
