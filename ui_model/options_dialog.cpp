// The options dialog's behaviour: see options_dialog.h.
#include "options_dialog.h"

namespace vestrel {

void OptionsDialog::LoadGameOptions() {
    GameOptions options = Options();
    try {
        LoadGameOptionsFile(options);
    } catch (...) {
        ShowOptions(options);  // what was read before the bad value still shows
        throw;
    }
    ShowOptions(options);
}

void OptionsDialog::SaveGameOptions() {
    SaveGameOptionsFile(Options());
}

void OptionsDialog::SpeedButton1Click() {
    SaveGameOptions();
    Leave();
}

void OptionsDialog::SpeedButton2Click() {
    Leave();
}

}  // namespace vestrel
