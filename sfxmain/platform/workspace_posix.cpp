// The workspace directory on POSIX.

#include "platform/platform.h"

namespace platform {

bool create_workspace_directory(const std::wstring& path) {
    // Mode 0700 already keeps every other user out.
    return create_directory(path);
}

}  // namespace platform
