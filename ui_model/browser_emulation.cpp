// The browser emulation value's write: see browser_emulation.h.
#include "browser_emulation.h"

#include "user_registry.h"

namespace vestrel {

BrowserEmulationWrite::~BrowserEmulationWrite() {
    Wait();
}

void BrowserEmulationWrite::Start(const std::string& executableName) {
    m_write = std::async(std::launch::async, [name = executableName] {
        SetUserRegistryDword(kBrowserEmulationKey, name, kBrowserEmulationValue);
    });
}

void BrowserEmulationWrite::Wait() {
    if (m_write.valid()) {
        m_write.wait();
    }
}

}  // namespace vestrel
