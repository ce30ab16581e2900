// A stand-in for the launcher in the Windows tests of program start and self-update. Started,
// it appends "<process id> <size of its own file>" to started.txt in its folder, then waits
// until a file "stop" appears there (at most a minute) and ends. The size tells an old copy
// from a new one that carries extra bytes at its end.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

int main() {
    wchar_t own[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 1;
    }
    const std::filesystem::path self(own);
    const std::filesystem::path folder = self.parent_path();
    std::error_code error;
    const auto size = std::filesystem::file_size(self, error);
    {
        std::ofstream log(folder / "started.txt", std::ios::app | std::ios::binary);
        log << ::GetCurrentProcessId() << ' ' << size << '\n';
    }
    for (int waited = 0; waited < 60000; waited += 50) {
        if (std::filesystem::exists(folder / "stop", error)) {
            return 0;
        }
        ::Sleep(50);
    }
    return 0;
}
