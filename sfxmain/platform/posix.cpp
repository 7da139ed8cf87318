// The POSIX stand-in for the Windows services the launcher uses.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <locale>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "text/utf8.h"
#include "text/utf8_codecvt.h"
#include "platform/posix_arguments.h"
#include "platform/posix_items.h"
#include "platform/posix_owners.h"
#include "platform/posix_text.h"
#include "platform/posix_signals.h"
#include "text/windows_command_line.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace platform {

namespace {

// File names are UTF-8 whatever the user's locale says, so that every name the
// catalogue can hold reaches the disk the same way, and every name the disk
// holds comes back to it unchanged.
[[maybe_unused]] const bool utf8_paths = [] {
    const std::locale utf8(std::locale::classic(),
                           new utf8_codecvt(utf8_codecvt::bytes_not_utf8::carried));
    try {
        fs::path::imbue(utf8);
    } catch (const std::runtime_error&) {
        // The library builds its default from the user's locale before it is
        // replaced; a locale the system lacks must not stop the program.
        const char* lc_all = std::getenv("LC_ALL");
        const std::string saved = lc_all ? lc_all : "";
        setenv("LC_ALL", "C", 1);
        fs::path::imbue(utf8);
        lc_all ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
    }
    return true;
}();

std::wstring recorded_command_line;

std::wstring widen(const std::string& text) { return from_utf8(text); }

bool ascii_equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string> block_entries(const wchar_t* block) {
    std::vector<std::string> entries;
    for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1)
        entries.push_back(to_utf8(entry));
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between vfork and exec: only async-signal-safe calls, and no
// return, since the child runs on the launcher's own stack. The program's path
// is relative to the directory it starts in, which is entered by descriptor.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             int directory, int error_pipe, const sigset_t& mask) {
    default_stop_signals_in_child(mask);
    // Windows starts the installer without the launcher's handles; do the same
    // for every descriptor but the standard three.
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
        const long last = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < last && fd < 65536; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (fchdir(directory) == 0)
        execve(program, argv, envp);
    const int error = errno;
    (void)!write(error_pipe, &error, sizeof error);
    _exit(127);
}

// The catalogue carries no permissions: the program is made executable,
// through a descriptor reached from the held workspace. False when it is not a
// regular file there.
bool make_executable(const directory_handle& workspace, const std::wstring& program) {
    const descriptor file = open_item(workspace, program, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // A file system without permissions refuses; the start then tells.
    (void)fchmod(file.get(), status.st_mode | S_IXUSR);
    return true;
}

}  // namespace

std::string narrow(const std::wstring& path) { return fs::path(path).string(); }

const wchar_t path_separator = L'/';

std::wstring native_item_path(const std::wstring& stored) {
    std::wstring path = stored;
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

void install_user_locale() {
    // A locale the system has not generated (LANG=de_DE.UTF-8 on a minimal
    // install) must not stop an installer: the C runtime then keeps what it can.
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        std::setlocale(LC_ALL, "");
    }
}

fs::path own_module_path() {
    return fs::read_symlink("/proc/self/exe");
}

void show_error_message(const char* text) noexcept {
    std::string line = std::string(text) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

bool create_directory(const std::wstring& path) {
    return mkdir(narrow(path).c_str(), 0700) == 0;
}

bool temp_path(std::wstring& directory) {
    const char* chosen = "/tmp";
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            chosen = value;
            break;
        }
    }
    directory = widen(chosen);
    if (directory.back() != L'/')
        directory += L'/';
    return true;
}

std::wstring temp_name(const std::wstring& directory, const std::wstring& prefix) {
    static std::mutex lock;
    static unsigned long counter = 0;
    static std::size_t previous_prefix_length = 0;
    const std::lock_guard<std::mutex> guard(lock);

    auto exists = [](const std::wstring& path) {
        struct stat info;
        return stat(narrow(path).c_str(), &info) == 0;
    };
    std::wstring base = L".";
    const char* tmp = std::getenv("TMP");
    if (tmp && *tmp && exists(widen(tmp)))
        base = widen(tmp);
    else if (!directory.empty() && exists(directory))
        base = directory;
    // The root of the current drive, on Windows; here the system's own
    // directory for temporary files, never the root of the file system.
    else if (exists(L"/tmp"))
        base = L"/tmp";
    if (base.back() != L'/' && base.back() != L'\\')
        base += L'/';

    if (prefix.size() > previous_prefix_length)
        counter = 1;
    previous_prefix_length = prefix.size();

    const unsigned long start = counter;
    for (;;) {
        if (++counter - start > 2147483647UL)
            return std::wstring();
        const std::wstring candidate = base + prefix + std::to_wstring(counter);
        struct stat info;
        // Anything at that name, a dangling link included, takes it; so does a
        // check refused for lack of access. Any other failure (the directory
        // is a file, the name is too long) is left to the creation to report:
        // taken as "name held", it would have every candidate fail the same way.
        if (lstat(narrow(candidate).c_str(), &info) != 0 && errno != EACCES)
            return candidate;
    }
}

bool environment_variable(const std::wstring& name, std::wstring& value) {
    const std::string wanted = to_utf8(name);
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || !ascii_equal_ignoring_case(std::string(static_cast<const char*>(*entry), equals), wanted))
            continue;
        value = widen(equals + 1);
        return !value.empty() && value.size() <= 32767;
    }
    return false;
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return wcscasecmp(a.c_str(), b.c_str()) == 0;
}

std::wstring command_line() {
    return recorded_command_line;
}

std::wstring quoted_directory(const std::wstring& directory) {
    return quoted_argument(directory);
}

void record_arguments(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(widen(argv[i]));
    recorded_command_line = join_command_line(arguments);
}

child_process create_process(const directory_handle& workspace, const std::wstring&,
                             const std::wstring& program, wchar_t* command_line,
                             const wchar_t* environment) {
    if (!make_executable(workspace, program))
        return child_process();
    // "./" keeps the name relative to the workspace, for an interpreter too.
    const std::string relative_program = "./" + narrow(native_item_path(program));
    std::vector<std::string> arguments;
    for (const std::wstring& argument : split_command_line(command_line))
        arguments.push_back(to_utf8(argument));
    std::vector<std::string> variables = block_entries(environment);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(variables);

    // The child reports a failed start through a pipe that exec closes, so a
    // program that cannot start fails here, not later as an exit status.
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return child_process();
    const descriptor report(pipe_ends[0]);
    descriptor report_end(pipe_ends[1]);
    // Ignored, SIGCHLD would have the system reap the installer on its own
    // and the wait fail once it has run; the installer would inherit it too.
    std::signal(SIGCHLD, SIG_DFL);
    // vfork: the child only enters the workspace and executes (or reports why
    // not and ends), so it needs no copy of the launcher's memory. No handler
    // of the launcher's may run in it meanwhile.
    sigset_t mask;
    hold_stop_signals(mask);
    const pid_t pid = vfork();
    if (pid == 0)
        exec_child(relative_program.c_str(), argv.data(), envp.data(),
                   static_cast<int>(workspace.native()), report_end.get(), mask);
    release_stop_signals(mask);
    report_end.reset();
    if (pid < 0)
        return child_process();
    int child_error = 0;
    ssize_t got;
    do
        got = read(report.get(), &child_error, sizeof child_error);
    while (got < 0 && errno == EINTR);
    if (got != 0) {
        waitpid(pid, nullptr, 0);
        return child_process();
    }
    return child_process(pid, -1);
}

bool child_process::wait() noexcept {
    if (!started())
        return false;
    const auto pid = static_cast<pid_t>(process_);
    pid_t result;
    do
        result = waitpid(pid, &status_, 0);
    while (result < 0 && errno == EINTR);
    return result == pid;
}

bool child_process::exit_code(std::uint32_t& code) const noexcept {
    if (!started())
        return false;
    if (WIFEXITED(status_))
        code = static_cast<std::uint32_t>(WEXITSTATUS(status_));
    else if (WIFSIGNALED(status_))
        code = 128 + static_cast<std::uint32_t>(WTERMSIG(status_));
    else
        return false;
    return true;
}

// A process id holds nothing of the launcher's: there is nothing to free.
void child_process::release() noexcept {}

}  // namespace platform
