// The command line and the terminal on POSIX systems: see console.h.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "console.h"

namespace vestrel {

// Answers questions about the command line and the terminal with POSIX calls. The arguments pass
// through unchanged. Terminal detection and width ask about standard error, while the hidden
// prompt talks to the controlling terminal directly, so redirected standard streams do not affect
// it.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::optional<std::string> AskHidden(const char* prompt) {
    std::FILE* tty = std::fopen("/dev/tty", "r+e");
    if (tty == nullptr) {
        return std::nullopt;
    }
    std::fputs(prompt, tty);
    std::fflush(tty);
    termios saved{};
    const bool echoOff = ::tcgetattr(::fileno(tty), &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(::fileno(tty), TCSAFLUSH, &quiet);
    }
    std::string line;
    // End of file ends the line just as a newline does, so input closed at once gives an empty
    // string, not nullopt.
    for (int c = std::fgetc(tty); c != EOF && c != '\n'; c = std::fgetc(tty)) {
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (echoOff) {
        ::tcsetattr(::fileno(tty), TCSAFLUSH, &saved);
    }
    // The Enter key was not echoed either, so the cursor still stands behind the prompt.
    std::fputs("\n", tty);
    std::fclose(tty);
    return line;
}

}  // namespace vestrel
