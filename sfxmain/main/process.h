#ifndef SFX_MAIN_PROCESS_H
#define SFX_MAIN_PROCESS_H

// Starting the installer and waiting for it.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/platform.h"

// The launcher's own command line, then /I and the directory in quotation
// marks (escaped only where the installer's split would misread it; see
// platform::quoted_directory).
std::wstring compose_command_line(const boost::filesystem::path& directory);

// One started process, owned: what the system keeps for it goes with it.
class SFXProcess {
public:
    // Starts the program at an item path as stored inside the workspace, in
    // the workspace; directory is the workspace's absolute path.
    SFXProcess(const platform::directory_handle& workspace, const std::wstring& directory,
               const std::wstring& program, const wchar_t* environment,
               const wchar_t* command_line);

    // Blocks until the process has ended; returns its exit code.
    std::uint32_t wait();

private:
    platform::child_process child_;
};

// Units the command-line buffer holds, its terminator included.
constexpr std::size_t command_line_capacity = 32768;

#endif
