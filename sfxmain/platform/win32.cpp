// The launcher's services on the Windows API and Microsoft's C runtime.

#include "platform/platform.h"

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cwchar>
#include <utility>
#include <vector>

#include <windows.h>

namespace fs = boost::filesystem;

namespace platform {

namespace {

// Long-path prefixes allow names up to 32,767 units; a buffer that still does
// not hold the name after growing past that will never hold it.
constexpr DWORD longest_name = 32768;

// A library loaded for the calls of one service, freed when they are done.
class loaded_library {
public:
    explicit loaded_library(HMODULE module) noexcept : module_(module) {}
    ~loaded_library() {
        if (module_)
            FreeLibrary(module_);
    }
    loaded_library(const loaded_library&) = delete;
    loaded_library& operator=(const loaded_library&) = delete;

    // The named export as a function of type Function, null when missing.
    template <typename Function>
    Function function(const char* name) const noexcept {
        if (!module_)
            return nullptr;
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// A system library from the system directory only, never from the directory
// an installer was downloaded to. Systems that predate the search flag refuse
// it as an invalid parameter; there the library is named by its full path.
HMODULE load_system_library(const wchar_t* name) noexcept {
    const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    wchar_t path[MAX_PATH + 32];
    const std::size_t name_length = std::wcslen(name);
    const UINT room = static_cast<UINT>(sizeof path / sizeof path[0] - name_length - 1);
    const UINT length = GetSystemDirectoryW(path, room);
    if (length == 0 || length >= room)
        return nullptr;
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, name, name_length + 1);
    return LoadLibraryExW(path, nullptr, 0);
}

}  // namespace

const wchar_t path_separator = L'\\';

std::wstring native_item_path(const std::wstring& stored) {
    return stored;
}

void install_user_locale() {
    // MinGW's C++ library knows only the classic locale and throws for any
    // other name, whatever LANG a user happens to carry. What the user's locale
    // is needed for (the case-insensitive comparisons and the wide output
    // conversion) lives in the C runtime, so it is installed there; a locale
    // the runtime refuses leaves the classic one in force and the run goes on.
    std::setlocale(LC_ALL, "");
}

fs::path own_module_path() {
    // A path longer than MAX_PATH is cut to the buffer and reported as filling
    // it exactly; the buffer grows until the whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        // A failure (0) gives an empty path, and so does a name that does not
        // fit even the longest buffer: the reader then fails to open it.
        if (length < size)
            return fs::path(std::wstring(buffer.data(), length));
        if (size >= longest_name)
            return fs::path();
        buffer.resize(buffer.size() * 2);
    }
}

void show_error_message(const char* text) noexcept {
    // USER32 and what it pulls in (GDI32, IMM32, ...) take most of a start
    // under Wine, for a box that only a failed run shows: the library is
    // loaded here, when a box is due, and not with the image.
    const loaded_library user32(load_system_library(L"user32.dll"));
    using message_box = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    if (const auto show = user32.function<message_box>("MessageBoxA"))
        show(nullptr, text, nullptr, MB_ICONERROR);
}

bool create_directory(const std::wstring& path) {
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

bool temp_path(std::wstring& directory) {
    // Too small a buffer is answered with the size needed, terminator included.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetTempPathW(size, buffer.data());
        if (length == 0)
            return false;
        if (length < size) {
            directory.assign(buffer.data(), length);
            return true;
        }
        if (length > longest_name)
            return false;
        buffer.resize(length);
    }
}

std::wstring temp_name(const std::wstring& directory, const std::wstring& prefix) {
    wchar_t* name = _wtempnam(directory.c_str(), prefix.c_str());
    if (!name)
        return std::wstring();
    std::wstring result(name);
    std::free(name);
    return result;
}

bool environment_variable(const std::wstring& name, std::wstring& value) {
    // The documented limit of a value, terminator included; a longer one
    // reports the size it needs and leaves the buffer unwritten.
    constexpr DWORD capacity = 32768;
    std::vector<wchar_t> buffer(capacity);
    const DWORD length = GetEnvironmentVariableW(name.c_str(), buffer.data(), capacity - 1);
    if (length == 0 || length >= capacity - 1)
        return false;
    value.assign(buffer.data(), length);
    return true;
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

std::wstring command_line() {
    return GetCommandLineW();
}

std::wstring quoted_directory(const std::wstring& directory) {
    return L"\"" + directory + L"\"";
}

bool stop_requested() noexcept { return false; }

child_process create_process(const directory_handle&, const std::wstring& directory,
                             const std::wstring& program, wchar_t* command_line,
                             const wchar_t* environment) {
    const std::wstring application = directory + L"\\" + program;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    if (!CreateProcessW(application.c_str(), command_line, nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, const_cast<wchar_t*>(environment),
                        directory.c_str(), &startup, &created))
        return child_process();
    return child_process(reinterpret_cast<std::intptr_t>(created.hProcess),
                         reinterpret_cast<std::intptr_t>(created.hThread));
}

bool child_process::wait() noexcept {
    return started() &&
           WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE) != WAIT_FAILED;
}

bool child_process::exit_code(std::uint32_t& code) const noexcept {
    DWORD value = 0;
    if (!started() || !GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &value))
        return false;
    code = value;
    return true;
}

void child_process::release() noexcept {
    // Both handles close as their owners go.
    const native_handle process(std::exchange(process_, -1));
    const native_handle thread(std::exchange(thread_, -1));
}

}  // namespace platform
