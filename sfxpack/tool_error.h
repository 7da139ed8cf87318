#ifndef SFXPACK_TOOL_ERROR_H
#define SFXPACK_TOOL_ERROR_H

#include <stdexcept>
#include <string>
#include <vector>

// A failure the tool reports as "sfxpack: what: why".
class tool_error : public std::runtime_error {
public:
    tool_error(const std::string& what, const std::string& why)
        : std::runtime_error(what + ": " + why) {}
};

// Several failures found in one pass, each reported on a line of its own as
// "sfxpack: LINE", so that one run shows everything there is to mend.
class tool_problems : public std::runtime_error {
public:
    explicit tool_problems(std::vector<std::string> lines)
        : std::runtime_error(lines.empty() ? std::string() : lines.front()), lines_(std::move(lines)) {}

    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

#endif
