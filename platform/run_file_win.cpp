// Starting programs on Windows: see run_file.h. The program is named by its full path, quoted,
// starts in its own folder with the show command SW_RESTORE and inherits no handle of the
// launcher; a batch file runs through the command interpreter.
#include <cstring>
#include <vector>

#include "run_file.h"
#include "utf16.h"
#include "windows_support.h"

namespace vestrel {

namespace {

std::wstring LowerAscii(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
        }
    }
    return text;
}

// The command interpreter: %ComSpec%, or cmd.exe in the system folder.
std::wstring CommandInterpreter() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return std::wstring(buffer, length);
    }
    const UINT folder = ::GetSystemDirectoryW(buffer, MAX_PATH);
    if (folder > 0 && folder < MAX_PATH) {
        return std::wstring(buffer, folder) + L"\\cmd.exe";
    }
    return L"cmd.exe";
}

// Starts application with commandLine in folder; a failure to start is not reported.
void Start(const std::wstring& application, std::wstring commandLine, const std::wstring& folder,
           DWORD flags) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_RESTORE;
    PROCESS_INFORMATION started{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');  // CreateProcessW may write into its command line
    if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr,
                         /*bInheritHandles=*/FALSE, flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                         folder.c_str(), &startup, &started)) {
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
}

}  // namespace

void RunFile(const std::filesystem::path& file, const std::string& /*runner: none needed*/) {
    const std::filesystem::path folder = file.parent_path();
    if (!::SetCurrentDirectoryW(folder.c_str())) {
        const int error = ErrnoFromWindowsError(::GetLastError());
        throw IoError(
            "Cannot make " + Utf8FromPath(folder) + " the current folder: " + std::strerror(error),
            error);
    }
    const std::wstring path = file.wstring();
    const std::wstring extension = LowerAscii(file.extension().wstring());
    if (extension == L".bat" || extension == L".cmd") {
        // The interpreter expands %...% even inside quotes, so a path holding a percent sign
        // is given relative to the folder just made current; /d skips AutoRun commands.
        // The outer quotes are the interpreter's: it takes away the first and the last.
        const std::wstring named =
            path.find(L'%') == std::wstring::npos ? path : L".\\" + file.filename().wstring();
        const std::wstring shell = CommandInterpreter();
        Start(shell, L"\"" + shell + L"\" /d /c \"\"" + named + L"\"\"", folder.wstring(),
              CREATE_NO_WINDOW);
        return;
    }
    Start(path, L"\"" + path + L"\"", folder.wstring(), 0);
}

}  // namespace vestrel
