// Writing Update.bat on Windows: see update_script.h.
//
// The batch is ANSI text for names in ASCII, which is every name a launcher normally has. The
// command interpreter reads a batch in the console's code page, so a character outside ASCII
// is written in that code page, the one in which the interpreter reads the name back; a
// program folder with such characters is written by its short (8.3) name where the volume
// keeps short names, which are ASCII.
#include <vector>

#include "atomic_file.h"
#include "update_script.h"
#include "utf16.h"
#include "windows_support.h"

namespace vestrel {

namespace {

bool IsAscii(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// text in the console's code page; characters it lacks become '?'.
std::string ConsoleText(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const UINT page = CP_OEMCP;
    const int size = ::WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                              size, nullptr, nullptr);
    }
    return bytes;
}

// text as a batch line carries it: the interpreter expands %...% even inside quotes, and "%%"
// stands for one percent sign (a folder such as "my game 100%").
std::string BatchEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

// The folder as the batch names it: its own name in ASCII, else its short name when that is
// ASCII, else its own name in the console's code page.
std::string BatchFolderText(const std::filesystem::path& folder) {
    std::wstring text = folder.wstring();
    while (text.size() > 2 && (text.back() == L'\\' || text.back() == L'/')) {
        text.pop_back();  // no final backslash: the root "C:\" is "C:"
    }
    if (!IsAscii(text)) {
        std::vector<wchar_t> shortName(32768);
        const DWORD length = ::GetShortPathNameW(text.c_str(), shortName.data(),
                                                 static_cast<DWORD>(shortName.size()));
        if (length > 0 && length < shortName.size() &&
            IsAscii(std::wstring_view(shortName.data(), length))) {
            text.assign(shortName.data(), length);
        }
    }
    return BatchEscaped(ConsoleText(text));
}

}  // namespace

const char* UpdateScriptName() {
    return "Update.bat";
}

unsigned long CurrentProcessId() {
    return ::GetCurrentProcessId();
}

std::filesystem::path WriteUpdateBatch(const std::filesystem::path& appDir, const std::string& name,
                                       unsigned long processId) {
    const std::filesystem::path newExecutable = appDir / PathFromUtf8(name + ".New");
    const DWORD attributes = ::GetFileAttributesW(newExecutable.c_str());
    const bool newExists =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const auto script = appDir / UpdateScriptName();
    WriteFileAtomically(script, UpdateBatchText(BatchFolderText(appDir), ConsoleText(Wide(name)),
                                                processId, newExists));
    return script;
}

}  // namespace vestrel
