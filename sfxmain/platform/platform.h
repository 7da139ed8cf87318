#ifndef SFX_PLATFORM_PLATFORM_H
#define SFX_PLATFORM_PLATFORM_H

// The one seam between the launcher and the operating system. Each service maps
// onto one Windows call (named beside it); the POSIX build provides stand-ins
// with the same contract. Nothing else in the launcher knows which system it
// runs on.

#include <cstdint>
#include <fstream>
#include <ios>
#include <string>

#include <boost/filesystem/path.hpp>

namespace platform {

// The character that composes a destination from a root and an item path.
extern const wchar_t path_separator;

// An item path as stored (backslash separators) in the form the file system
// takes: unchanged on Windows, every backslash a slash on POSIX.
std::wstring native_item_path(const std::wstring& stored);

// Installs the user's default locale for the C++ and C runtimes. Never fails a
// run: where the C++ runtime cannot build the user's locale, the C runtime's
// locale is still set, which is what the case-insensitive comparisons and the
// wide output use.
void install_user_locale();

// GetModuleFileNameW(NULL, ...): the full path of the running executable.
boost::filesystem::path own_module_path();

// MessageBoxA(NULL, text, NULL, MB_ICONERROR), with USER32 loaded from the
// system directory for the call only. Never throws.
void show_error_message(const char* text) noexcept;

// Narrow file streams opened on wide names, sharing that denies nothing.
void open_for_reading(std::ifstream& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode);
void open_for_writing(std::ofstream& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode);

// CreateDirectoryW(path, NULL): false when the directory exists, its parent is
// missing or access is denied. New directories are private to the user.
bool create_directory(const std::wstring& path);

// The workspace directory itself. A process that runs elevated creates it
// with a protected DACL that grants SYSTEM and Administrators alone, inherited
// by everything created inside, so that no unelevated process of the same user
// can plant or swap a file beside the elevated installer. Otherwise, and on
// POSIX, exactly create_directory.
bool create_workspace_directory(const std::wstring& path);

// DeleteFileW and RemoveDirectoryW; their results are ignored by design. A
// read-only file is not deleted.
void delete_file(const std::wstring& path) noexcept;
void remove_directory(const std::wstring& path) noexcept;

// True when the path is a symbolic link, junction or other reparse point:
// something removal must delete itself and never descend into.
bool is_link(const boost::filesystem::path& path) noexcept;

// Deletes a link found by is_link, never what it points to.
void remove_link(const std::wstring& path) noexcept;

// GetTempPathW: the directory for temporary files, with a trailing separator.
// False when the system reports none.
bool temp_path(std::wstring& directory);

// _wtempnam(directory, prefix): a name under the chosen directory that no file
// holds yet, from one process-wide counter. Empty when no name can be made.
std::wstring temp_name(const std::wstring& directory, const std::wstring& prefix);

// GetEnvironmentVariableW, looked up without regard to letter case. False when
// the variable is unset, empty or longer than 32,767 units.
bool environment_variable(const std::wstring& name, std::wstring& value);

// _wcsicmp(a, b) == 0 under the current C locale.
bool equal_ignoring_case(const std::wstring& a, const std::wstring& b);

// GetCommandLineW: the command line the process was started with.
std::wstring command_line();

using handle = void*;

// The fields of PROCESS_INFORMATION, in its order.
struct process_information {
    handle process = nullptr;
    handle thread = nullptr;
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
};

// CreateProcessW(application, command_line, NULL, NULL, FALSE,
// CREATE_UNICODE_ENVIRONMENT, environment, directory, &startup, &info).
// command_line is writable and NUL-terminated; environment is a block of
// NAME=value entries each closed by a NUL, and one more NUL at the end.
bool create_process(const wchar_t* application, wchar_t* command_line,
                    const wchar_t* environment, const wchar_t* directory,
                    process_information& info);

// WaitForSingleObject(process, INFINITE): false for WAIT_FAILED.
bool wait_for_process(handle process);

// GetExitCodeProcess: false when the code cannot be read.
bool exit_code(handle process, std::uint32_t& code);

// CloseHandle; null handles are ignored. Never throws.
void close_handle(handle h) noexcept;

}  // namespace platform

#endif
