/*
 * Helpers the sfxpack tests share: they run the built sfxpack binary, capture what it writes to
 * standard error when that is a pseudo-terminal or a pipe, build Windows images, installers and
 * manifests to put into containers, and turn output text and directory trees into values a test
 * can compare with EXPECT_EQ. sfxpack and nsis_installer start their child through run_program,
 * while sfxpack_stderr_on forks and execs by itself so it can choose what kind of descriptor
 * stands behind standard error. Tool paths come from the macros SFXPACK_PATH,
 * LAUNCHER_MANIFEST_PATH and MAKENSIS_PATH.
 */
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

#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

void put(std::string& image, std::size_t offset, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

program_result sfxpack(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    // The tool's own path goes first as argv[0], and the caller's arguments follow it in order.
    std::vector<std::string> argv{SFXPACK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, environment);
}

// Only standard error is captured: standard input and output go to /dev/null. The function throws,
// with the captured text in the message, when the child does not exit normally with status 0, and
// that includes a child killed after the poll timeout.
std::string sfxpack_stderr_on(bool terminal, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
    int reader, writer;
    if (terminal) {
        // openpty returns the master side as reader and the slave side as writer, so the child's
        // standard error is a terminal.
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
    // Argument vectors and pointer arrays are all built before fork, so between fork and execve
    // the child calls only open, dup2, close and _exit.
    std::vector<char*> argv_pointers = argument_pointers(argv), env_pointers = argument_pointers(env);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(writer, 2);
        close(reader);
        execve(argv[0].c_str(), argv_pointers.data(), env_pointers.data());
        // Status 127 reaches the parent when execve fails, and the parent turns it into the
        // "sfxpack failed" exception.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the pipe would never report end of file
    // and the loop would wait until the timeout.
    close(writer);
    std::string text;
    char chunk[4096];
    // Starting at 1 lets the loop run at least once; a read that returns 0 (end of file) or -1
    // (the EIO of a pseudo-terminal) ends it.
    ssize_t n = 1;
    // A pseudo-terminal reports EIO, a pipe end of file, once the child is
    // gone; a child that hangs is ended rather than left to hang the suite.
    pollfd wait_for{reader, POLLIN, 0};
    while (n > 0) {
        // poll returns 0 after 60000 ms with no data, or -1 on error; in both cases the child is
        // killed and then reaped below.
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

std::string windows_launcher_image() {
    return pe_image_with_manifest(read_file(LAUNCHER_MANIFEST_PATH));
}

std::string nsis_installer(const fs::path& dir) {
    // An empty MAKENSIS_PATH means the build found no makensis, and the test that needs an
    // installer fails with this message instead.
    if (std::string(MAKENSIS_PATH).empty())
        throw std::runtime_error("makensis is not installed (apt-get install nsis)");
    fs::create_directories(dir);
    // The script makes an installer that asks for no elevation, runs silently and holds one empty
    // section.
    write_file(dir / "installer.nsi", "Unicode true\nName \"installer\"\nOutFile \"installer.exe\"\n"
                                      "RequestExecutionLevel user\nSilentInstall silent\nSection\nSectionEnd\n");
    // makensis runs with dir as its working directory under a fixed PATH, and installer.exe is
    // read back from dir below.
    const program_result made =
        run_program({MAKENSIS_PATH, "-V2", (dir / "installer.nsi").string()}, {"PATH=/usr/bin:/bin"}, dir.string());
    if (made.status != 0)
        throw std::runtime_error("makensis failed: " + made.out + made.err);
    return read_file(dir / "installer.exe");
}

std::string manifest_asking_for(const std::string& level) {
    // level is pasted in as it is given, without XML escaping.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
           "<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>"
           "</requestedPrivileges></security></trustInfo></assembly>";
}

std::string launcher_manifest_asking_for(const std::string& level) {
    std::string manifest = manifest_asking_for(level);
    // The text from manifest_asking_for always contains "<trustInfo", so the assembly identity
    // goes in directly in front of that element.
    const std::size_t body = manifest.find("<trustInfo");
    return manifest.insert(body, "<assemblyIdentity type=\"win32\" name=\"sfx.sfxmain\" version=\"1.0.0.0\"/>");
}

std::map<std::string, std::string> tree_contents(const fs::path& root) {
    std::map<std::string, std::string> contents;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // Cutting the root and one separator gives the relative key: with root "/s/tree", the
        // entry "/s/tree/a/b" becomes "a/b".
        const std::string relative = it->path().string().substr(root.string().size() + 1);
        // symlink_status looks at the entry itself, so a link that points to a directory is read
        // as a file and does not get the "/" suffix.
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
    // "a\n\nb\n" gives {"a", "", "b"}: empty lines are kept, a final line feed adds no empty line,
    // and "" gives no lines at all.
    while ((end = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}
