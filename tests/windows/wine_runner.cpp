#include "wine_runner.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "text/utf8.h"
#include "text/windows_command_line.h"
#include "support/run_program.h"

namespace fs = boost::filesystem;

namespace {

std::string host_variable(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Wine reads the user's locale from the Unix side, the C runtime from the
// block: a locale variable of the request goes to both.
bool is_locale_variable(const std::string& name) {
    return name == "LANG" || starts_with(name, "LC_");
}

// A request file of its own, beside nothing the cases look at.
class request_file {
public:
    request_file() {
        std::string pattern = (fs::temp_directory_path() / "sfx-wine-request-XXXXXX").string();
        const int fd = mkstemp(&pattern[0]);
        if (fd < 0)
            throw std::runtime_error("cannot make a request file");
        close(fd);
        path_ = pattern;
    }
    ~request_file() {
        boost::system::error_code ignored;
        fs::remove(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Undoes the C escapes of Wine's debug strings: \n \r \t \" \\, \xHH and \ooo.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i, 3), nullptr, 8));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The text of the one message box the trace shows, "" for none. A box of any
// other shape than MessageBoxA(no owner, text, no caption, MB_ICONERROR), or
// more than one box, comes back described, so that a case fails on it.
std::string message_from_trace(const std::string& trace) {
    static const std::regex call(
        R"re(Call user32\.(MessageBox[AW])\(([0-9a-f]{8}),[0-9a-f]{8} (L?)"((?:[^"\\]|\\.)*)",([0-9a-f]{8}),([0-9a-f]{8})\))re");
    std::vector<std::string> texts, odd;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        if (line.find("Call user32.MessageBox") == std::string::npos)
            continue;
        std::smatch m;
        if (std::regex_search(line, m, call) && m[1] == "MessageBoxA" && m[2] == "00000000" &&
            m[5] == "00000000" && m[6] == "00000010")
            texts.push_back(unescape(m[4]));
        else
            odd.push_back(line);
    }
    if (odd.empty() && texts.size() <= 1)
        return texts.empty() ? std::string() : texts.front();
    std::string described = "unexpected message boxes:";
    for (const std::string& text : texts)
        described += "\n  MessageBoxA \"" + text + "\"";
    for (const std::string& line : odd)
        described += "\n  " + line;
    return described;
}

}  // namespace

fs::path wine_runner::launcher() const { return SFXMAIN_EXE; }
fs::path wine_runner::probe() const { return PROBE_CHILD_EXE; }

std::string wine_runner::native(const fs::path& path) const {
    // Wine's drive Z: is the Unix root.
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

std::string wine_runner::program_token(const launch_request& request) const {
    return native(request.container);
}

std::string wine_runner::command_line(const launch_request& request) const {
    std::vector<std::wstring> arguments = {from_utf8(program_token(request))};
    for (const std::string& argument : request.arguments)
        arguments.push_back(from_utf8(argument));
    return to_utf8(join_command_line(arguments));
}

std::vector<std::string> wine_runner::comparable_environment(
    const std::vector<std::string>& entries) const {
    // Wine gives every process its own WINE* entries and its own SystemDrive
    // and SystemRoot, whatever the parent's block holds.
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        if (!starts_with(entry, "WINE") && !starts_with(entry, "SystemDrive=") &&
            !starts_with(entry, "SystemRoot="))
            kept.push_back(entry);
    }
    return kept;
}

bool wine_runner::is_workspace_name(const std::string& name, int /*candidate*/) const {
    // Wine's C runtime makes _wtempnam's names with GetTempFileNameW: three
    // letters of the prefix and a number drawn from the tick count.
    static const std::regex shape("sfx[0-9a-f]{1,4}\\.tmp");
    return std::regex_match(name, shape);
}

launch_outcome wine_runner::run(const launch_request& request) const {
    return run_as(request, native(request.container), command_line(request));
}

launch_outcome wine_runner::run_as(const launch_request& request, const std::string& application,
                                   const std::string& command_line) const {
    return start(request, application, command_line, true);
}

launch_outcome wine_runner::run_without_console(const launch_request& request) const {
    return start(request, native(request.container), command_line(request), false);
}

launch_outcome wine_runner::start(const launch_request& request, const std::string& application,
                                  const std::string& command_line, bool console) const {
    std::vector<std::string> wine_environment = {
        "PATH=" + host_variable("PATH", "/usr/bin:/bin"),
        "HOME=" + host_variable("HOME", "/root"),
        std::string("WINEPREFIX=") + WINEPREFIX_PATH,
        // Only the calls the prefix's RelayInclude names are traced.
        "WINEDEBUG=-all,+relay",
    };
    // Wine maps Unix file names through the Unix character set: without UTF-8
    // it finds no file whose name leaves ASCII. The user's locale proper, LANG,
    // is the request's to give.
    if (!request.environment.count("LC_ALL") && !request.environment.count("LC_CTYPE"))
        wine_environment.push_back("LC_CTYPE=C.UTF-8");
    request_file file;
    {
        std::ofstream out(file.path().string(), std::ios::binary);
        out << "application=" << application << "\n"
            << "command_line=" << command_line << "\n"
            << "directory=" << native(request.temp) << "\n"
            << "env=TMP=" << native(request.temp) << "\n";
        if (!console)
            out << "console=none\n";
        for (const auto& [name, value] : request.environment) {
            out << "env=" << name << "=" << value << "\n";
            if (is_locale_variable(name))
                wine_environment.push_back(name + "=" + value);
        }
        if (!out)
            throw std::runtime_error("cannot write " + file.path().string());
    }

    // A run that hangs (a message box that waits for a click, say) fails its
    // case instead of stalling the suite.
    const program_result result = run_program({WINE_PATH, START_LAUNCHER_EXE, native(file.path())},
                                              wine_environment, "/", 120);
    const std::size_t failure = result.err.find("start_launcher:");
    if (failure != std::string::npos)
        throw std::runtime_error(result.err.substr(failure, result.err.find('\n', failure) - failure));

    launch_outcome outcome;
    outcome.status = result.status;
    outcome.message = message_from_trace(result.err);
    outcome.report = read_report(request.temp);
    outcome.workspaces_left = workspaces_in(request.temp);
    return outcome;
}

const launcher_runner& current_runner() {
    static const wine_runner runner;
    return runner;
}

wine_drive::wine_drive(const fs::path& directory) {
    const fs::path devices = fs::path(WINEPREFIX_PATH) / "dosdevices";
    // Letters from the end of the alphabet; the first one free is taken, so
    // that tests running side by side never share one.
    for (char letter = 'y'; letter > 'c'; --letter) {
        const fs::path link = devices / (std::string(1, letter) + ":");
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (symlink(fs::absolute(directory).c_str(), link.c_str()) == 0) {
                letter_ = static_cast<char>(letter - 'a' + 'A');
                link_ = link;
                return;
            }
            if (errno != EEXIST)
                throw std::runtime_error("cannot add a drive in " + devices.string());
            // A drive left by a test that died pointed into its scratch
            // directory, which is gone now: the letter is free again.
            boost::system::error_code error;
            const fs::path target = fs::read_symlink(link, error);
            if (error || fs::exists(link) || target.string().find("/sfx-test-") == std::string::npos)
                break;
            fs::remove(link, error);
        }
    }
    throw std::runtime_error("no free Wine drive letter in " + devices.string());
}

wine_drive::~wine_drive() {
    boost::system::error_code ignored;
    fs::remove(link_, ignored);
}
