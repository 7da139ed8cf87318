#ifndef SFX_TESTS_WINDOWS_WINE_RUNNER_H
#define SFX_TESTS_WINDOWS_WINE_RUNNER_H

// Runs the Windows launcher under Wine, headless, as a Windows parent would
// start it: start_launcher.exe reads a request (application, command line,
// environment block, current directory) and calls CreateProcessW with it, so
// that the launcher gets exactly the environment a case asks for. The message
// box text comes from Wine's relay trace of MessageBoxA on standard error.

#include <string>

#include "e2e/launcher_runner.h"

class wine_runner : public launcher_runner {
public:
    boost::filesystem::path launcher() const override;
    boost::filesystem::path probe() const override;
    launch_outcome run(const launch_request& request) const override;
    std::string native(const boost::filesystem::path& path) const override;
    char separator() const override { return '\\'; }
    std::string program_token(const launch_request& request) const override;
    std::string command_line(const launch_request& request) const override;
    std::vector<std::string> comparable_environment(
        const std::vector<std::string>& entries) const override;
    bool is_workspace_name(const std::string& name, int candidate) const override;

    // Starts application (a Windows path) with exactly this command line; the
    // rest of the request as run() uses it.
    launch_outcome run_as(const launch_request& request, const std::string& application,
                          const std::string& command_line) const;
    // Starts the launcher without a console, as Explorer does.
    launch_outcome run_without_console(const launch_request& request) const;

private:
    launch_outcome start(const launch_request& request, const std::string& application,
                         const std::string& command_line, bool console) const;
};

// Makes a directory visible to Wine as the root of a drive of its own, for as
// long as the object lives.
class wine_drive {
public:
    explicit wine_drive(const boost::filesystem::path& directory);
    wine_drive(const wine_drive&) = delete;
    wine_drive& operator=(const wine_drive&) = delete;
    ~wine_drive();

    // "R:\"
    std::string root() const { return std::string(1, letter_) + ":\\"; }

private:
    char letter_ = 0;
    boost::filesystem::path link_;
};

#endif
