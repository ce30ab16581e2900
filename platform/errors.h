// Error types shared by the platform layer and the engine. Failures are exceptions; the window
// turns any that escapes a handler into the error report (a message box with the text).
#pragma once

#include <stdexcept>
#include <string>

namespace vestrel {

// Any failure the engine reports; what() is the text shown to the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed file-system operation; carries the system's error number (errno) where there is one.
class IoError : public Error {
public:
    IoError(const std::string& message, int systemError = 0)
        : Error(message), m_systemError(systemError) {}
    int SystemError() const noexcept { return m_systemError; }

private:
    int m_systemError;
};

}  // namespace vestrel
