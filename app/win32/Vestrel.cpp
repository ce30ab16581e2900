// The launcher program on Windows: the main window FMain, the options dialog Form1, and the
// message loop until FMain has closed. One executable with its art, icon and version inside.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Frm2.h"
#include "RunningLauncher.h"
#include "UnitMain.h"
#include "WinText.h"
#include "crc.h"
#include "one_launcher.h"
#include "paths.h"
#include "program_arguments.h"
#include "version.h"

namespace {

// Text for the console the program was started from, if any: a GUI program has none of its
// own, so it borrows its parent's.
void Print(std::FILE* stream, const std::string& text) {
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    (void)attached;
}

// The launcher takes no arguments but --version and --help; anything else is refused.
bool HandleArguments(int argc, wchar_t** argv, int& exitCode) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(vestrel::Narrow(argv[i]));
    }
    const vestrel::ArgumentsAnswer answer =
        vestrel::AnswerArguments(argc > 0 ? vestrel::Narrow(argv[0]) : "vestrel.exe", arguments);
    if (!answer.out.empty()) {
        Print(stdout, answer.out);
    }
    if (!answer.err.empty()) {
        Print(stderr, answer.err);
    }
    exitCode = answer.exitCode;
    return answer.handled;
}

int RunLauncher() {
    vestrel::BuildCRC32Table();
    // One launcher per game folder: a second start brings the running one to the front.
    const std::filesystem::path folder = vestrel::ProgramFolder();
    const std::optional<vestrel::FolderLock> folderLock = vestrel::TakeGameFolder(
        folder, [&folder] { return vestrel::BringRunningLauncherToFront(folder); });
    if (!folderLock) {
        return 0;
    }
    vestrel::TFMain fmain(vestrel::LauncherEnvironment{
        .programFolder = folder,
        .executableName = vestrel::ExecutableName(),
        .archiveSupport = {},  // the linked library's own answer
        .runFile = {},         // RunFile
        // For whoever debugs (a debugger, or a tool that shows a program's debug output), as
        // the Linux launcher's logging category.
        .log =
            [](const std::string& line) {
                OutputDebugStringW((vestrel::Widen("vestrel: " + line) + L"\n").c_str());
            },
    });
    fmain.Show();
    // The options dialog, hidden until the settings button asks for it (which does nothing
    // before it exists), is made once the window has been painted: its art held the first
    // frame back.
    std::unique_ptr<vestrel::TForm1> form1;
    fmain.AfterFirstFrame([&fmain, &form1] {
        form1 = std::make_unique<vestrel::TForm1>(fmain.Handle());
        fmain.SetOptionsDialog(form1.get());
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab moves between the dialog's lists and boxes.
        if (form1 && IsWindowVisible(form1->Handle()) &&
            IsDialogMessageW(form1->Handle(), &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int exitCode = 0;
    const bool handled = HandleArguments(argc, argv, exitCode);
    LocalFree(argv);
    if (handled) {
        return exitCode;
    }
    // The browser control needs a single-threaded apartment with OLE.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const int status = RunLauncher();
    OleUninitialize();
    return status;
}
