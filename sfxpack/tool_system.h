#ifndef SFXPACK_TOOL_SYSTEM_H
#define SFXPACK_TOOL_SYSTEM_H

// What the tool needs from the operating system beyond Boost.Filesystem:
// tool_system_posix.cpp and tool_system_windows.cpp, one of which is built.
// The tool's one seam, as sfxmain/platform/ is the launcher's: its handles are
// the platform's owners and its text the text library's, and what it adds is
// the tool's own (its console, outputs replaced whole, inputs checked to be
// what was listed), raising tool_error with the tool's messages.
// Text inside the tool is UTF-8 on every system; on Windows, file names and
// the command line are wide and are converted at this seam.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "platform/platform.h"

namespace tool_system {

// The arguments after the program name, as UTF-8. On Windows they come from
// the wide command line, so names beyond the ANSI code page survive, and from
// here on a path made from UTF-8 text (or shown as text) is converted as
// UTF-8; standard output and error take UTF-8 bytes unchanged.
std::vector<std::string> utf8_arguments(int argc, char** argv);

bool error_stream_is_terminal();

// The permission bits a new executable gets: 0777 less the umask. 0 where the
// system has none.
unsigned executable_mode();

// A file being written beside its final name; removed unless committed.
class pending_output {
public:
    explicit pending_output(const boost::filesystem::path& final_name);
    ~pending_output();

    void write(const char* data, std::size_t size);

    // Writes over bytes already written, at an offset from the start.
    void overwrite(std::uint64_t offset, const char* data, std::size_t size);

    // Takes the permission bits (where the system has them), makes the data
    // durable and renames the file over its final name.
    void commit(unsigned mode);

private:
    boost::filesystem::path final_name_;
    boost::filesystem::path name_;
    platform::native_handle handle_;
    bool committed_ = false;
};

// Which file a name led to: the device and inode on POSIX, the volume serial
// number and file index on Windows.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    bool operator==(const file_identity& other) const {
        return volume == other.volume && file == other.file;
    }
};

// The identity of the file at name itself, a link not followed.
file_identity identity_of(const boost::filesystem::path& name);

// A file read from the start in chunks.
class input_file {
public:
    // With a listed identity, the file is opened without following a link and
    // must be the very file listed; anything else (a link, a reparse point,
    // another file put in its place) is refused.
    explicit input_file(const boost::filesystem::path& name,
                        std::optional<file_identity> listed = std::nullopt);

    // 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size);

private:
    boost::filesystem::path name_;
    platform::native_handle handle_;
};

}  // namespace tool_system

#endif
