// A UTF-8 character locale for the calling thread while an object lives.
//
// 7z stores names in UTF-16, and libarchive converts them from and to the calling thread's
// locale. That is "C" in a program that never set one, and then every name outside ASCII is
// refused. Code that reads or writes 7z names holds one of these, so the names are the UTF-8
// that Linux file names use whatever the process locale is; other threads are not affected.
#pragma once

#include <locale.h>

namespace vestrel {

#ifdef _WIN32
// libarchive on Windows converts names with the process's code page, whatever the thread's
// locale; there is nothing to switch.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {}
    ~ScopedUtf8Locale() {}  // held for its scope, as on other systems
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;
};
#else
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        if (const locale_t utf8 = Utf8Locale(); utf8 != static_cast<locale_t>(0)) {
            m_previous = uselocale(utf8);
            m_active = true;
        }
    }
    ~ScopedUtf8Locale() {
        if (m_active) {
            uselocale(m_previous);
        }
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    // One for the whole process, made once and kept: making and freeing one per use would
    // load and unload the locale's data each time.
    static locale_t Utf8Locale() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return utf8;
    }

    locale_t m_previous = static_cast<locale_t>(0);
    bool m_active = false;
};
#endif

}  // namespace vestrel
