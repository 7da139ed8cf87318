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

#endif
