// A stand-in for the game: records that it ran, and in which folder, in started.txt there.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    if (std::FILE* file = _wfopen(L"started.txt", L"w")) {
        std::fwprintf(file, L"started in %ls\n", folder);
        std::fclose(file);
    }
    return 0;
}
