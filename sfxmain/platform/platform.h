#ifndef SFX_PLATFORM_PLATFORM_H
#define SFX_PLATFORM_PLATFORM_H

// The one seam between the launcher and the operating system. Each service maps
// onto one Windows call (named beside it); the POSIX build provides stand-ins
// with the same contract. Nothing else in the launcher knows which system it
// runs on.

#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "platform/owned.h"

namespace platform {

// A descriptor (POSIX) or a HANDLE (Windows) as the classes below hold it: -1
// for none. Freed by close or CloseHandle.
struct native_handle_traits {
    using value_type = std::intptr_t;
    static std::intptr_t none() noexcept { return -1; }
    static bool holds(std::intptr_t h) noexcept { return h != -1; }
    static bool free(std::intptr_t h) noexcept;
};
using native_handle = owned<native_handle_traits>;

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

// The launcher's own file, read as a narrow stream with sharing that denies
// nothing. The system's handle is kept beside the stream, so that item data
// can be copied from file to file without passing through the program.
class input_file : public std::istream {
public:
    input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file() override;

    // Opens the file in binary mode, positioned as mode says (ios::ate for its
    // end); the stream fails when the file cannot be opened.
    void open(const boost::filesystem::path& file, std::ios::openmode mode);
    // The file's size when it was opened.
    std::int64_t size() const noexcept { return size_; }
    std::intptr_t native() const noexcept { return native_; }

    // Set once the system has refused to copy from this file into the
    // extraction's file system; every later chunk is read and written.
    bool copies_refused = false;

private:
    std::unique_ptr<std::streambuf> buffer_;
    std::intptr_t native_ = -1;
    std::int64_t size_ = 0;
};

void open_for_reading(input_file& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode);
// A narrow file stream opened on a wide name, sharing that denies nothing.
void open_for_reading(std::ifstream& stream, const boost::filesystem::path& file,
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

// An open directory and the absolute path it was opened at. Items are created,
// and trees removed, relative to the open directory: renaming it, or putting a
// link in its place, redirects nothing. Windows keeps it from being renamed or
// deleted at all while it is open. Closed by its destructor.
class directory_handle {
public:
    directory_handle() noexcept = default;
    // Takes over both handles.
    directory_handle(std::intptr_t native, std::intptr_t parent, std::wstring path) noexcept
        : native_(native), parent_(parent), path_(std::move(path)) {}

    bool is_open() const noexcept { return static_cast<bool>(native_); }
    std::intptr_t native() const noexcept { return native_.get(); }
    // The directory that held it when it was opened (POSIX), -1 for none.
    std::intptr_t parent() const noexcept { return parent_.get(); }
    const std::wstring& path() const noexcept { return path_; }
    void close() noexcept {
        native_.reset();
        parent_.reset();
    }

private:
    native_handle native_;
    native_handle parent_;
    std::wstring path_;
};

// Opens the directory at an absolute path. A link in the last component is
// never followed (the handle stays closed); what comes before it is the
// caller's choice, links included.
directory_handle open_directory(const std::wstring& path);

// True while the handle's path still names the directory it holds.
bool still_named(const directory_handle& directory) noexcept;

// CreateDirectoryW for an item path as stored, under root: false when the
// directory exists, its parent is missing, a link stands anywhere on the way,
// or access is denied. New directories are private to the user.
bool create_directory_in(const directory_handle& root, const std::wstring& item);

// A file being extracted, written straight to the system one call per chunk.
// Closed by its destructor; close() reports a write the system lost on closing.
class output_file {
public:
    output_file() noexcept = default;
    explicit output_file(std::intptr_t native) noexcept : native_(native) {}

    bool is_open() const noexcept { return static_cast<bool>(native_); }
    std::intptr_t native() const noexcept { return native_.get(); }
    // False unless every byte was written.
    bool write(const char* data, std::size_t size) noexcept;
    bool close() noexcept { return is_open() && native_.reset(); }

private:
    native_handle native_;
};

// Creates the file of an item path as stored, under root, as a new file; when
// an earlier item of the same path made it, opens that file to be replaced.
// Closed when it cannot be created: its parent is missing or is not a
// directory, a link stands anywhere on the way, or access is denied. Sharing
// denies nothing to other openers.
output_file create_file_in(const directory_handle& root, const std::wstring& item);

// Appends up to size bytes of source, from offset on, to target inside the
// system. Returns how many it copied: fewer (0 included) where the system
// cannot, where the bytes run past the end of source, or on an error, which
// the caller's own read and write then tell apart.
std::size_t copy_range(input_file& source, std::int64_t offset, output_file& target,
                       std::size_t size) noexcept;

// Deletes everything in the directory, then the directory itself if its path
// still names it. Links, junctions and mount points are deleted themselves and
// never entered, at any depth; trees of any depth go. An entry that another
// process still holds is tried again, with short pauses, for about 2 s in all.
// A read-only file stays, with the directories above it. Never throws.
void remove_directory_tree(directory_handle directory) noexcept;

// The same for whatever stands at an absolute path: a directory tree, a file or
// a link (deleted itself).
void remove_path(const std::wstring& path) noexcept;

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

// The directory of the launcher as the installer's /I argument writes it.
// Windows: between quotation marks, as it is, beside the launcher's own
// command line (a drive root stays "C:\"). POSIX: quoted by the C runtime's
// rules, so that the installer's split gives back exactly the directory,
// whatever quotation marks or trailing backslashes its names hold.
std::wstring quoted_directory(const std::wstring& directory);

// Whether the user has asked the run to stop (a signal on POSIX; never on
// Windows, where a closed launcher simply ends). Checked between steps of the
// extraction, which then unwinds and removes the workspace.
bool stop_requested() noexcept;

// A started program and what the system keeps for it: its process and thread
// handles on Windows, closed when it goes; its process id on POSIX, and once
// it has been waited for, how it ended.
class child_process {
public:
    child_process() noexcept = default;
    child_process(std::intptr_t process, std::intptr_t thread) noexcept
        : process_(process), thread_(thread) {}
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    bool started() const noexcept { return process_ != -1; }
    // WaitForSingleObject(process, INFINITE): false for WAIT_FAILED.
    bool wait() noexcept;
    // GetExitCodeProcess: false when the code cannot be read.
    bool exit_code(std::uint32_t& code) const noexcept;

private:
    void release() noexcept;

    std::intptr_t process_ = -1;
    std::intptr_t thread_ = -1;
    int status_ = 0;
};

// CreateProcessW(directory\program, command_line, NULL, NULL, FALSE,
// CREATE_UNICODE_ENVIRONMENT, environment, directory, &startup, &info), for
// the program at an item path as stored inside the workspace, started in the
// workspace; directory is the workspace's absolute path. command_line is
// writable and NUL-terminated; environment is a block of NAME=value entries
// each closed by a NUL, and one more NUL at the end. Not started when the
// program cannot be. The program is reached through the held workspace, never
// by the workspace's name: on Windows, which keeps the held directory from
// being renamed or replaced, its path is as good; on POSIX the program is made
// executable through its own descriptor and started relative to the held
// directory, so a workspace renamed or exchanged meanwhile starts nothing else.
child_process create_process(const directory_handle& workspace, const std::wstring& directory,
                             const std::wstring& program, wchar_t* command_line,
                             const wchar_t* environment);

}  // namespace platform

#endif
