// The per-user registry value on Windows, in the registry itself: see user_registry.h.
#include <memory>
#include <type_traits>

#include "user_registry.h"
#include "windows_support.h"

namespace vestrel {

namespace {

struct KeyCloser {
    void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

}  // namespace

void SetUserRegistryDword(const std::string& keyPath, const std::string& valueName,
                          std::uint32_t value) noexcept {
    try {
        // Opened with full access and created, with every key missing above it, when absent.
        HKEY created = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(keyPath).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr) != ERROR_SUCCESS) {
            return;  // the window works without the value
        }
        const OpenKey key(created);
        const DWORD data = value;
        // A value of that name is replaced whatever its type was.
        ::RegSetValueExW(key.get(), Wide(valueName).c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&data), sizeof data);
    } catch (...) {
        // Text conversion fails only for want of memory; the window works without the value.
    }
}

}  // namespace vestrel
