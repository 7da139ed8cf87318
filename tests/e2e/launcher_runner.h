#ifndef SFX_TESTS_E2E_LAUNCHER_RUNNER_H
#define SFX_TESTS_E2E_LAUNCHER_RUNNER_H

// What the end-to-end cases need from a platform: the launcher and the probe
// installer to pack, and a way to run a packed launcher and see what a user
// sees. One runner drives the POSIX build directly, another the Windows build
// under Wine; the cases are the same.

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

struct launch_request {
    boost::filesystem::path container;          // the packed launcher
    std::vector<std::string> arguments;         // after the program token
    std::map<std::string, std::string> environment;  // besides TMP
    boost::filesystem::path temp;               // the directory for temporary files
};

struct launch_outcome {
    int status = -1;
    std::string message;              // the one message shown, "" for none
    std::vector<std::string> report;  // the probe's report: arg=, env=, cwd=, dir=, file= lines
    std::vector<std::string> workspaces_left;  // sfxtemp* names in the temp directory afterwards
};

class launcher_runner {
public:
    virtual ~launcher_runner() = default;
    virtual boost::filesystem::path launcher() const = 0;
    virtual boost::filesystem::path probe() const = 0;
    virtual launch_outcome run(const launch_request& request) const = 0;
    // A path as the launcher and its installer see it.
    virtual std::string native(const boost::filesystem::path& path) const = 0;
    // The separator the launcher composes paths with.
    virtual char separator() const = 0;
    // The program token the installer receives first.
    virtual std::string program_token(const launch_request& request) const = 0;
    // The command line the launcher is started with (UTF-8).
    virtual std::string command_line(const launch_request& request) const = 0;
    // The installer's "NAME=value" entries less those the platform gives every
    // process of its own accord; applied alike to what a case expects and to
    // what the installer saw.
    virtual std::vector<std::string> comparable_environment(
        const std::vector<std::string>& entries) const = 0;
    // Whether name is one the launcher's workspace can take, at this candidate
    // of the name routine (1 for the first name a process tries).
    virtual bool is_workspace_name(const std::string& name, int candidate) const = 0;
};

// The runner of this test program.
const launcher_runner& current_runner();

// Shared by the runners: the probe's report (written to TMP/probe-report.txt)
// and the workspaces left behind (every sfx* name in the temporary directory).
std::vector<std::string> read_report(const boost::filesystem::path& temp);
// The values of the report lines that begin with prefix ("arg=", "env=", ...).
std::vector<std::string> lines_starting(const std::vector<std::string>& report,
                                        const std::string& prefix);
std::vector<std::string> workspaces_in(const boost::filesystem::path& temp);

#endif
