/*
 * Starts a program with posix_spawn in its own process group, with standard input from /dev/null
 * and standard output and error sent to anonymous temporary files. It waits for the program with
 * an optional deadline, then reads both files back. Output is read only after the wait, so nothing
 * has to drain it while the program runs.
 */
#include "support/run_program.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string drain(std::FILE* file) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares the file offset, so the
    // offset sits at the end until it is rewound.
    std::rewind(file);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

}  // namespace

// The pointers stay valid only while texts is neither destroyed nor resized; run_program keeps its
// copies alive across the spawn for this reason.
std::vector<char*> argument_pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(&text[0]);
    out.push_back(nullptr);
    return out;
}

int wait_for_group_leader(pid_t pid, int timeout_seconds) {
    int status = 0;
    if (timeout_seconds <= 0) {
        waitpid(pid, &status, 0);
        return status;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Polls every 2 ms. At the deadline, the whole group gets SIGKILL and the leader is still
    // reaped, so no zombie stays.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& directory, int timeout_seconds) {
    // These are copies because argument_pointers needs mutable strings.
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> arg_pointers = argument_pointers(args), env_pointers = argument_pointers(env);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary files for output");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // A group of its own, so that a time-out reaches the program's children too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child's own pid its group id, which is the group that kill(-pid)
    // in wait_for_group_leader addresses.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid;
    // posix_spawn takes args[0] as a path and does not search PATH.
    const int failed = posix_spawn(&pid, args[0].c_str(), &actions, &attributes,
                                   arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        throw std::runtime_error("cannot start " + args[0]);

    const int status = wait_for_group_leader(pid, timeout_seconds);
    program_result result;
    // A program ended by SIGKILL (signal 9) reports 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = drain(out);
    result.err = drain(err);
    return result;
}
