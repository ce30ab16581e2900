// Closes a window when the process receives SIGTERM or SIGINT (a session log-out, Ctrl+C), so
// the launcher's close clean-up runs as for any other close; messages still open are dismissed,
// so that the close is not left waiting for a button nobody will press.
#pragma once

class QWidget;

namespace vestrel {

// Installs the handlers; from then on either signal closes window on the UI thread.
void CloseOnTerminationSignals(QWidget& window);

// Closes window, then dismisses the messages still open, which would otherwise hold the close
// until someone pressed their buttons. For closes that nobody is there to see through.
void CloseDismissingMessages(QWidget& window);

}  // namespace vestrel
