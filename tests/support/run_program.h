#ifndef SFX_TESTS_RUN_PROGRAM_H
#define SFX_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

#include <sys/types.h>

// The NULL-terminated array exec and spawn take, pointing into texts.
std::vector<char*> argument_pointers(std::vector<std::string>& texts);

// Waits for a program started as the leader of its own process group and
// returns its wait status. Still running after timeout_seconds (0: no limit),
// it is killed with everything it started, so that a hang fails its test
// instead of stalling the suite.
int wait_for_group_leader(pid_t pid, int timeout_seconds);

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
