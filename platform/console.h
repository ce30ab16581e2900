// What a command-line program asks of its system: its arguments as UTF-8, and whether its
// standard error is a terminal and how wide; a question whose answer is not shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vestrel {

// The program's arguments, argv[0] first, as UTF-8 (Windows hands main() its code page's text).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// True when standard error is a terminal or console window.
bool StandardErrorIsTerminal();

// The width of that terminal in columns; 80 when it cannot be told.
int TerminalColumns();

// Shows prompt on the terminal (the console on Windows) and reads one line with the typing not
// echoed, as for a password: the line without its end, as UTF-8; nothing when there is no
// terminal to ask on.
std::optional<std::string> AskHidden(const char* prompt);

}  // namespace vestrel
