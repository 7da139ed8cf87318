/*
 * Provides the tool's file and console needs on Windows through the wide Win32 API. utf8_arguments
 * also makes paths convert as UTF-8, puts standard output and error in binary mode and makes the
 * console show UTF-8 until exit. pending_output creates a uniquely named file beside the final
 * name, and commit flushes it and moves it over the final name. input_file and identity_of open
 * reparse points as themselves, so a listed file is checked by volume and index. Failures become a
 * tool_error with the system's message.
 */
#include "tool_system.h"

#include <cstdlib>
#include <cwchar>
#include <locale>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <boost/system/error_code.hpp>

#include "platform/platform.h"
#include "text/utf8.h"
#include "text/utf8_codecvt.h"
#include "text/windows_command_line.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace tool_system {

namespace {

// This reads GetLastError, so it must run before another call can overwrite the error.
std::string system_reason() {
    return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category())
        .message();
}

// Holds the console's code page from the start, so restore_console_code_page can put it back at
// exit.
UINT console_code_page = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page); }

}  // namespace

std::vector<std::string> utf8_arguments(int, char**) {
    // Names beyond the Basic Multilingual Plane travel as surrogate pairs,
    // and a narrow name that is not UTF-8 is refused rather than guessed at.
    fs::path::imbue(std::locale(std::locale::classic(),
                                new utf8_codecvt(utf8_codecvt::bytes_not_utf8::refused)));
    // Output is the same bytes as on other systems: UTF-8, lines ending in a
    // line feed. A console shows UTF-8 for as long as the tool runs.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    console_code_page = GetConsoleOutputCP();
    // The old code page is restored at exit only when one was read and the switch to UTF-8
    // succeeded.
    if (console_code_page != 0 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_console_code_page);

    const std::vector<std::wstring> wide = split_command_line(platform::command_line());
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program name; argc and argv are not used, since the wide command
    // line is read instead.
    for (std::size_t i = 1; i < wide.size(); ++i)
        arguments.push_back(to_utf8(wide[i]));
    return arguments;
}

bool error_stream_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

unsigned executable_mode() { return 0; }

namespace {

// native_handle holds a handle as an integer, and these two functions convert it both ways.
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

}  // namespace

pending_output::pending_output(const fs::path& final_name) : final_name_(final_name) {
    // A name nothing holds yet: CREATE_NEW fails rather than reuse one.
    static unsigned counter = 0;
    for (int attempt = 0;; ++attempt) {
        wchar_t suffix[40];
        // The suffix is the process id and a counter in hex, so process 0x1a4's first try for
        // out.exe is out.exe.1a4-1. A name already taken moves the counter on. After 101 tries, or
        // on any other error, construction fails.
        std::swprintf(suffix, 40, L".%lx-%x", static_cast<unsigned long>(GetCurrentProcessId()),
                      ++counter);
        name_ = final_name.wstring() + suffix;
        const HANDLE h = CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_.reset(from_handle(h));
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            throw tool_error(final_name.string(), system_reason());
    }
}

pending_output::~pending_output() {
    handle_.reset();
    if (!committed_)
        DeleteFileW(name_.c_str());
}

void pending_output::write(const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a DWORD length, so at most 1 GiB goes per call, and a short write
        // continues where it stopped.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_.get()), data, chunk, &written, nullptr) || written == 0)
            throw tool_error(final_name_.string(), system_reason());
        data += written;
        size -= written;
    }
}

void pending_output::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    while (size > 0) {
        // On this synchronous handle, the OVERLAPPED offset, split into low and high 32 bits,
        // makes WriteFile write at that position.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_.get()), data, chunk, &written, &at) || written == 0)
            throw tool_error(final_name_.string(), system_reason());
        data += written;
        size -= written;
        offset += written;
    }
    // A write at an offset moves the file pointer; later writes append.
    LARGE_INTEGER none = {};
    if (!SetFilePointerEx(as_handle(handle_.get()), none, nullptr, FILE_END))
        throw tool_error(final_name_.string(), system_reason());
}

// No permission bits are set here, so mode is not used.
void pending_output::commit(unsigned) {
    if (!FlushFileBuffers(as_handle(handle_.get())))
        throw tool_error(final_name_.string(), system_reason());
    if (!handle_.reset())
        throw tool_error(final_name_.string(), system_reason());
    // MOVEFILE_REPLACE_EXISTING lets the file take an existing output's place, and
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (!MoveFileExW(name_.c_str(), final_name_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw tool_error(final_name_.string(), system_reason());
    committed_ = true;
}

namespace {

constexpr const char* replaced = "the file was replaced while it was being packed";

// The entry at name itself: a reparse point is opened as itself, never
// followed.
HANDLE open_entry(const fs::path& name, DWORD access, DWORD flags) {
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

// What the handle leads to; a reparse point has no identity a listed file can
// have, and is reported as replaced.
file_identity identity_through(HANDLE h, const fs::path& name) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        throw tool_error(name.string(), system_reason());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        throw tool_error(name.string(), replaced);
    // The file index is 64 bits, joined from its high and low halves.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

file_identity identity_of(const fs::path& name) {
    const platform::native_handle entry(from_handle(
        open_entry(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS)));
    if (!entry)
        throw tool_error(name.string(), system_reason());
    return identity_through(as_handle(entry.get()), name);
}

input_file::input_file(const fs::path& name, std::optional<file_identity> listed) : name_(name) {
    const HANDLE h =
        listed ? open_entry(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN)
               : CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw tool_error(name.string(), system_reason());
    // The handle is owned before the identity check, so a refused file's handle is still closed.
    handle_.reset(from_handle(h));
    if (listed && !(identity_through(h, name) == *listed))
        throw tool_error(name.string(), replaced);
}

std::size_t input_file::read(char* buffer, std::size_t size) {
    DWORD done = 0;
    // At most 1 GiB is read per call, so the DWORD length cannot wrap. A read may return less than
    // was asked, and 0 at the end of the file.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(as_handle(handle_.get()), buffer, chunk, &done, nullptr))
        throw tool_error(name_.string(), system_reason());
    return done;
}

}  // namespace tool_system
