// What a command-line program asks of its system: its arguments as UTF-8, and whether its
// standard error is a terminal and how wide.
#pragma once

#include <string>
#include <vector>

namespace vestrel {

// The program's arguments, argv[0] first, as UTF-8 (Windows hands main() its code page's text).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// True when standard error is a terminal or console window.
bool StandardErrorIsTerminal();

// The width of that terminal in columns; 80 when it cannot be told.
int TerminalColumns();

}  // namespace vestrel
