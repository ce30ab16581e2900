// Running programs for tests on Windows: see run_command.h. The arguments are quoted as the C
// runtime splits a command line; output reaches the caller through one pipe that is the only
// handle the program inherits.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "run_command.h"
#include "utf16.h"
#include "windows_support.h"

namespace vestrel::test {

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds a
// blank or a quote, backslashes doubled only where a quote follows them.
std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The program's full path: as given when it names a folder, else looked up on PATH.
std::wstring ProgramPath(const std::string& program) {
    std::wstring wide = Wide(program);
    if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
        return wide;
    }
    wchar_t found[MAX_PATH];
    const DWORD length = ::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        throw std::runtime_error("cannot find " + program + " on PATH");
    }
    return std::wstring(found, length);
}

std::runtime_error StartError(const std::string& what) {
    return std::runtime_error(what + " failed: error " + std::to_string(::GetLastError()));
}

}  // namespace

CommandResult RunCommand(const std::filesystem::path& folder,
                         const std::vector<std::string>& argv) {
    const std::wstring program = ProgramPath(argv.at(0));
    std::wstring commandLine = QuotedArgument(program);
    for (std::size_t i = 1; i < argv.size(); ++i) {
        commandLine += L" " + QuotedArgument(Wide(argv[i]));
    }

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        throw StartError("CreatePipe");
    }
    WinHandle reader(readEnd);
    WinHandle writer(writeEnd);
    ::SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);
    WinHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!input.Valid()) {
        throw StartError("opening NUL");
    }

    // Only these two handles pass to the program, whatever else the test process holds.
    HANDLE inherited[] = {input.Get(), writer.Get()};
    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) ||
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        throw StartError("the handle list");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Get();
    startup.StartupInfo.hStdOutput = writer.Get();
    startup.StartupInfo.hStdError = writer.Get();
    startup.lpAttributeList = attributes;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE,
        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
        folder.wstring().c_str(), &startup.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(attributes);
    if (!ok) {
        throw StartError("starting " + argv[0]);
    }
    WinHandle process(started.hProcess);
    ::CloseHandle(started.hThread);
    writer.Close();  // the program holds the only write end now: its end is our end of file
    input.Close();

    CommandResult result;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(reader.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        result.output.append(buffer, got);
    }
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    result.exitCode = ::GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : -1;
    return result;
}

}  // namespace vestrel::test
