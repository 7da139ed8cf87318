#ifndef SFXPACK_TOOL_ERROR_H
#define SFXPACK_TOOL_ERROR_H

#include <stdexcept>
#include <string>

// A failure the tool reports as "sfxpack: what: why".
class tool_error : public std::runtime_error {
public:
    tool_error(const std::string& what, const std::string& why)
        : std::runtime_error(what + ": " + why) {}
};

#endif
