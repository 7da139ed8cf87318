// Starts a program under Wine exactly as a Windows parent would: with the
// command line, environment block and current directory that a request file
// gives, then waits for it and ends with its exit code.
//
// Starting the launcher straight from `wine` would not do: Wine rebuilds the
// command line from the Unix argv and replaces TMP, TEMP, USERNAME, PATH and
// more of the Unix environment with values from the prefix's registry.
//
// The request file (UTF-8, one item a line):
//   application=PATH
//   command_line=TEXT
//   directory=PATH
//   env=NAME=VALUE     any number, in block order
//   console=none       start it without a console, as Explorer starts a GUI
//                      program: a console program it starts then gets a
//                      console host of its own
// A request that cannot be carried out is reported on standard error behind
// "start_launcher:" and ends with status 255.

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

int fail(const char* what) {
    std::fprintf(stderr, "start_launcher: %s (error %lu)\n", what, GetLastError());
    return 255;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return fail("usage: start_launcher REQUEST");
    FILE* file = _wfopen(argv[1], L"rb");
    if (!file)
        return fail("cannot open the request");
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);

    std::wstring application, command_line, directory, block;
    DWORD creation = CREATE_UNICODE_ENVIRONMENT;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("malformed request line");
        const std::string key = line.substr(0, equals);
        const std::wstring value = wide(line.substr(equals + 1));
        if (key == "application")
            application = value;
        else if (key == "command_line")
            command_line = value;
        else if (key == "directory")
            directory = value;
        else if (key == "env")
            block += value + L'\0';
        else if (key == "console" && value == L"none")
            creation |= DETACHED_PROCESS;
        else
            return fail("unknown request key");
    }
    block += L'\0';
    if (block.size() == 1)
        block += L'\0';

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> writable(command_line.begin(), command_line.end());
    writable.push_back(L'\0');
    if (!CreateProcessW(application.c_str(), writable.data(), nullptr, nullptr, FALSE,
                        creation, &block[0],
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process))
        return fail("cannot start the program");
    DWORD code = 255;
    if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED ||
        !GetExitCodeProcess(process.hProcess, &code))
        return fail("cannot wait for the program");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
