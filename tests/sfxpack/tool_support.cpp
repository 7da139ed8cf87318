#include "tool_support.h"

#include <cstdint>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

program_result sfxpack(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    std::vector<std::string> argv{SFXPACK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, environment);
}

std::string sfxpack_stderr_on(bool terminal, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
    int reader, writer;
    if (terminal) {
        if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("no pseudo-terminal");
    } else {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        reader = ends[0];
        writer = ends[1];
    }
    std::vector<std::string> argv{SFXPACK_PATH}, env = environment;
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argv_pointers = argument_pointers(argv), env_pointers = argument_pointers(env);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(writer, 2);
        close(reader);
        execve(argv[0].c_str(), argv_pointers.data(), env_pointers.data());
        _exit(127);
    }
    close(writer);
    std::string text;
    char chunk[4096];
    ssize_t n = 1;
    // A pseudo-terminal reports EIO, a pipe end of file, once the child is
    // gone; a child that hangs is ended rather than left to hang the suite.
    pollfd wait_for{reader, POLLIN, 0};
    while (n > 0) {
        if (poll(&wait_for, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if ((n = read(reader, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    }
    close(reader);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sfxpack failed: " + text);
    return text;
}

std::map<std::string, std::string> tree_contents(const fs::path& root) {
    std::map<std::string, std::string> contents;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = it->path().string().substr(root.string().size() + 1);
        if (fs::is_directory(it->symlink_status()))
            contents[relative + "/"] = "";
        else
            contents[relative] = read_file(it->path());
    }
    return contents;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}
