// Archive item names as UTF-8, the engine's text, on every system. libarchive gives and takes
// narrow names in the current locale's encoding: UTF-8 on Linux (inside ScopedUtf8Locale), but
// the ANSI code page on Windows, which cannot hold most names; there the names go through
// libarchive's UTF-16 form, which is the 7z format's own.
#pragma once

#include <archive_entry.h>

#include <string>
#include <string_view>

#include "utf16.h"

namespace vestrel {

// The item's stored name; empty when it has none that can be read.
inline std::string EntryNameUtf8(archive_entry* entry) {
#ifdef _WIN32
    const wchar_t* name = archive_entry_pathname_w(entry);
    return name != nullptr ? Utf8FromUtf16(reinterpret_cast<const char16_t*>(name)) : std::string();
#else
    const char* name = archive_entry_pathname(entry);
    return name != nullptr ? name : std::string();
#endif
}

// Gives the item the name (UTF-8).
inline void SetEntryNameUtf8(archive_entry* entry, const std::string& name) {
#ifdef _WIN32
    const std::u16string wide = Utf16FromUtf8(name);
    archive_entry_copy_pathname_w(entry, reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    archive_entry_copy_pathname(entry, name.c_str());
#endif
}

}  // namespace vestrel
