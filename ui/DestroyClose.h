// Closes the main window when another X client destroys its native window instead of asking it
// to close. The launcher would otherwise run on without a window, its worker busy and its list
// left on disk; so the close clean-up runs as for any other close, and the program ends.
#pragma once

class QWidget;

namespace vestrel {

// Watches the application's X events from now on, for as long as window lives; does nothing
// on other window systems.
void CloseWhenDestroyedByOthers(QWidget& window);

}  // namespace vestrel
