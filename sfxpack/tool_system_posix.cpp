/*
 * Provides the tool's file and console needs on POSIX systems. pending_output writes a temporary
 * file with a unique name beside the final name. commit sets its mode, syncs it and renames it
 * into place; without commit, the destructor removes it. input_file, given an identity from
 * identity_of, accepts only that same regular file. Failures become a tool_error carrying
 * strerror's text.
 */
#include "tool_system.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_error.h"

namespace fs = boost::filesystem;

namespace tool_system {

namespace {

// This reads errno, so it must be called before anything else can change it.
std::string system_reason() { return std::strerror(errno); }

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // Drops the program name and keeps the other arguments' bytes as they came.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// Setting the umask returns the old one, which is set back at once; a mask of 022 gives 0755.
unsigned executable_mode() {
    // The umask is read by setting it; the tool runs one thread.
    const mode_t mask = umask(0);
    umask(mask);
    return 0777 & ~static_cast<unsigned>(mask);
}

pending_output::pending_output(const fs::path& final_name)
    : final_name_(final_name), name_(final_name.string() + ".XXXXXX") {
    std::string name = name_.string();
    // mkstemp fills in the six X characters in place and creates the file exclusively, so name_
    // takes the generated name for the rename or the unlink.
    const int fd = mkstemp(&name[0]);
    if (fd < 0)
        throw tool_error(final_name.string(), system_reason());
    name_ = name;
    handle_.reset(fd);
}

pending_output::~pending_output() {
    handle_.reset();
    if (!committed_)
        unlink(name_.c_str());
}

namespace {

// Writes all of data at offset, or at the file's position when offset is
// empty; a short write goes on where it stopped.
void write_all(int fd, const char* data, std::size_t size, std::optional<std::uint64_t> offset,
               const boost::filesystem::path& name) {
    while (size > 0) {
        // pwrite leaves the file position alone, so writes after an overwrite still append.
        const ssize_t n = offset ? pwrite(fd, data, size, static_cast<off_t>(*offset))
                                 : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress is treated as a failure rather than retried forever.
        if (n <= 0)
            throw tool_error(name.string(), system_reason());
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset)
            *offset += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

void pending_output::write(const char* data, std::size_t size) {
    write_all(static_cast<int>(handle_.get()), data, size, std::nullopt, final_name_);
}

void pending_output::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    write_all(static_cast<int>(handle_.get()), data, size, offset, final_name_);
}

void pending_output::commit(unsigned mode) {
    const int fd = static_cast<int>(handle_.get());
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || fsync(fd) != 0)
        throw tool_error(final_name_.string(), system_reason());
    // A failed close is reported before the rename makes the file visible under its final name.
    if (!handle_.reset())
        throw tool_error(final_name_.string(), system_reason());
    if (rename(name_.c_str(), final_name_.c_str()) != 0)
        throw tool_error(final_name_.string(), system_reason());
    committed_ = true;
}

file_identity identity_of(const fs::path& name) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0)
        throw tool_error(name.string(), system_reason());
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

constexpr const char* replaced = "the file was replaced while it was being packed";

// O_NONBLOCK: a pipe put in the file's place must not hold the open.
int open_listed(const fs::path& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW fails with ELOOP when the name is a symbolic link, which is reported as a
    // replaced file. The constructor reports any other failure.
    if (fd < 0 && errno == ELOOP)
        throw tool_error(name.string(), replaced);
    return fd;
}

}  // namespace

input_file::input_file(const fs::path& name, std::optional<file_identity> listed)
    : name_(name),
      handle_(listed ? open_listed(name) : open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!handle_)
        throw tool_error(name.string(), system_reason());
    struct stat info;
    if (listed && fstat(static_cast<int>(handle_.get()), &info) != 0)
        throw tool_error(name.string(), system_reason());
    // The check is made on the open descriptor, not the name, so the file read is the one that was
    // checked.
    if (listed && (!S_ISREG(info.st_mode) ||
                   !(file_identity{static_cast<std::uint64_t>(info.st_dev),
                                   static_cast<std::uint64_t>(info.st_ino)} == *listed)))
        throw tool_error(name.string(), replaced);
}

std::size_t input_file::read(char* buffer, std::size_t size) {
    for (;;) {
        // A read interrupted by a signal is retried.
        const ssize_t n = ::read(static_cast<int>(handle_.get()), buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw tool_error(name_.string(), system_reason());
    }
}

}  // namespace tool_system
