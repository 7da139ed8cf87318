#ifndef SFX_TESTS_RUN_PROGRAM_H
#define SFX_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a program with exactly the given environment ("NAME=value" entries) in
// the given directory and collects what it writes.
program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& directory = ".");

#endif
