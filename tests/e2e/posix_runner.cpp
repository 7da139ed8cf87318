/*
 * Runs the POSIX launcher directly for the end-to-end cases. run starts the packed container as
 * its own program with TMP and the requested variables, waits for it in the temporary directory,
 * and gathers the exit status, the error output less its final newline, the probe's report and the
 * leftover workspaces. The other members say how this platform sees paths, program tokens, command
 * lines, environments and workspace names; current_runner hands out one shared instance.
 */
#include <boost/filesystem/operations.hpp>

#include "e2e/launcher_runner.h"
#include "text/utf8.h"
#include "text/windows_command_line.h"
#include "support/run_program.h"

namespace fs = boost::filesystem;

namespace {

class posix_runner : public launcher_runner {
public:
    // Both paths come from the SFXMAIN_PATH and PROBE_CHILD_PATH macros.
    fs::path launcher() const override { return SFXMAIN_PATH; }
    fs::path probe() const override { return PROBE_CHILD_PATH; }

    launch_outcome run(const launch_request& request) const override {
        std::vector<std::string> argv = {request.container.string()};
        argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
        // TMP goes first, then the request's variables in the map's sorted name order.
        std::vector<std::string> environment = {"TMP=" + request.temp.string()};
        for (const auto& [name, value] : request.environment)
            environment.push_back(name + "=" + value);

        // Far beyond any run here: a launcher that hangs is killed and fails its test.
        const program_result result =
            run_program(argv, environment, request.temp.string(), /*timeout_seconds=*/120);
        launch_outcome outcome;
        outcome.status = result.status;
        outcome.message = result.err;
        // Only one trailing newline is dropped, so "boom\n" compares as "boom"; an empty stream
        // stays empty.
        if (!outcome.message.empty() && outcome.message.back() == '\n')
            outcome.message.pop_back();
        outcome.report = read_report(request.temp);
        outcome.workspaces_left = workspaces_in(request.temp);
        return outcome;
    }

    std::string native(const fs::path& path) const override { return path.string(); }
    char separator() const override { return '/'; }
    std::string program_token(const launch_request& request) const override {
        return request.container.string();
    }
    std::string command_line(const launch_request& request) const override {
        // The container and arguments are quoted by the Windows command-line rules through wide
        // strings, then turned back into UTF-8.
        std::vector<std::wstring> arguments = {from_utf8(request.container.string())};
        for (const std::string& argument : request.arguments)
            arguments.push_back(from_utf8(argument));
        return to_utf8(join_command_line(arguments));
    }
    std::vector<std::string> comparable_environment(
        const std::vector<std::string>& entries) const override {
        // Nothing is removed here: the entries come back unchanged.
        return entries;
    }
    bool is_workspace_name(const std::string& name, int candidate) const override {
        // Candidate n gives sfxtemp n+1, so the first try, candidate 1, is sfxtemp2.
        return name == "sfxtemp" + std::to_string(candidate + 1);
    }
};

}  // namespace

const launcher_runner& current_runner() {
    // Built on the first call and shared by every later one.
    static const posix_runner runner;
    return runner;
}
