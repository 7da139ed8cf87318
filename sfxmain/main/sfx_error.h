#ifndef SFX_MAIN_SFX_ERROR_H
#define SFX_MAIN_SFX_ERROR_H

#include <exception>
#include <string>

// The launcher's own failure: its message is the one the user is shown.
class SFXError : public std::exception {
public:
    explicit SFXError(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A run the user has stopped (by a signal, on POSIX). It leaves the run like a
// failure, so the workspace is removed on the way out, but there is nothing to
// tell the user: no message is shown for it.
class SFXStopped : public std::exception {
public:
    const char* what() const noexcept override { return "Stopped"; }
};

#endif
