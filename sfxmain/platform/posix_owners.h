#ifndef SFX_PLATFORM_POSIX_OWNERS_H
#define SFX_PLATFORM_POSIX_OWNERS_H

// Owners of the POSIX resources the platform and the tool open.

#include <dirent.h>
#include <unistd.h>

#include "platform/owned.h"

namespace platform {

struct descriptor_traits {
    using value_type = int;
    static int none() noexcept { return -1; }
    static bool holds(int fd) noexcept { return fd >= 0; }
    static bool free(int fd) noexcept { return ::close(fd) == 0; }
};
using descriptor = owned<descriptor_traits>;

// A stream from fdopendir owns the descriptor it was made from.
struct directory_stream_traits {
    using value_type = DIR*;
    static DIR* none() noexcept { return nullptr; }
    static bool holds(DIR* stream) noexcept { return stream != nullptr; }
    static bool free(DIR* stream) noexcept { return closedir(stream) == 0; }
};
using directory_stream = owned<directory_stream_traits>;

}  // namespace platform

#endif
