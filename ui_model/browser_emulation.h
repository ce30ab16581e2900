// The news browser's emulation value, written once the main window shows: on another thread,
// since the value is written to disk and synced, and the window need not wait for it; only the
// browser, made after the first paint, waits until it is in place. Both front ends hold one.
#pragma once

#include <future>
#include <string>

namespace vestrel {

class BrowserEmulationWrite {
public:
    BrowserEmulationWrite() = default;
    BrowserEmulationWrite(const BrowserEmulationWrite&) = delete;
    BrowserEmulationWrite& operator=(const BrowserEmulationWrite&) = delete;
    ~BrowserEmulationWrite();  // waits for a write still running

    // Starts writing the value for the program of that name (the window's show).
    void Start(const std::string& executableName);
    // Returns once a started write has ended (before the browser is made).
    void Wait();

private:
    std::future<void> m_write;
};

}  // namespace vestrel
