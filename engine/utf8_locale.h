// A UTF-8 character locale for the calling thread while an object lives.
//
// 7z stores names in UTF-16, and libarchive converts them from and to the calling thread's
// locale. That is "C" in a program that never set one, and then every name outside ASCII is
// refused. Code that reads or writes 7z names holds one of these, so the names are the UTF-8
// that Linux file names use whatever the process locale is; other threads are not affected.
#pragma once

#include <locale.h>

namespace vestrel {

class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (m_locale != static_cast<locale_t>(0)) {
            m_previous = uselocale(m_locale);
        }
    }
    ~ScopedUtf8Locale() {
        if (m_locale != static_cast<locale_t>(0)) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
};

}  // namespace vestrel
