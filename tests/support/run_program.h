#ifndef SFX_TESTS_RUN_PROGRAM_H
#define SFX_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

// The NULL-terminated array exec and spawn take, pointing into texts.
std::vector<char*> argument_pointers(std::vector<std::string>& texts);

struct program_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a program with exactly the given environment ("NAME=value" entries) in
// the given directory and collects what it writes. A program still running
// after timeout_seconds (0: no limit) is killed with everything it started, so
// a hang fails its test instead of stalling the suite; its status is then
// 128 + SIGKILL.
program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& directory = ".", int timeout_seconds = 0);

#endif
