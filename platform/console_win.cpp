// The command line and the console on Windows: see console.h.
#include "console.h"
#include "windows_support.h"

#include <io.h>
#include <shellapi.h>

#include <memory>

namespace vestrel {

// Answers the same questions through the Windows console API, turning UTF-16 from the system into
// UTF-8 for the caller. The arguments are split afresh from the wide command line, and argv serves
// only when that fails or gives another count than argc. The hidden prompt switches echo off in
// the console's input mode, reads a line and puts the saved mode back.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    if (!wide || count != argc) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8(wide.get()[i]));
    }
    return arguments;
}

bool StandardErrorIsTerminal() {
    return ::_isatty(2) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges belong to the window, so Left 0 and Right 119 make 120 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            return columns;
        }
    }
    return 80;
}

std::optional<std::string> AskHidden(const char* prompt) {
    // The console itself, whatever standard input and output were redirected to.
    const WinHandle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    const WinHandle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD saved = 0;
    // The mode is fetched before anything is shown: without it there would be nothing to restore
    // later.
    if (!input.Valid() || !output.Valid() || !::GetConsoleMode(input.Get(), &saved)) {
        return std::nullopt;
    }
    const std::wstring shown = Wide(prompt);
    DWORD written = 0;
    ::WriteConsoleW(output.Get(), shown.data(), static_cast<DWORD>(shown.size()), &written,
                    nullptr);
    ::SetConsoleMode(input.Get(), (saved | ENABLE_LINE_INPUT) & ~DWORD{ENABLE_ECHO_INPUT});
    std::wstring line;
    wchar_t buffer[256];
    // A line longer than the buffer arrives in pieces: 300 characters come as 256, then 44 with
    // the line end. Converting only the joined line keeps a surrogate pair split between two reads
    // whole.
    for (DWORD got = 0; ::ReadConsoleW(input.Get(), buffer, 256, &got, nullptr) && got > 0;) {
        line.append(buffer, got);
        if (line.back() == L'\n') {
            break;
        }
    }
    ::SetConsoleMode(input.Get(), saved);
    ::WriteConsoleW(output.Get(), L"\r\n", 2, &written, nullptr);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) {
        line.pop_back();
    }
    return Utf8(line);
}

}  // namespace vestrel
