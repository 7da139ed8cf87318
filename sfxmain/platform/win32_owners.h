#ifndef SFX_PLATFORM_WIN32_OWNERS_H
#define SFX_PLATFORM_WIN32_OWNERS_H

// The owner of a Windows handle the platform and the tool open. Calls report
// failure with a null handle or INVALID_HANDLE_VALUE, by call; neither is held.

#include <windows.h>

#include "platform/owned.h"

namespace platform {

struct handle_traits {
    using value_type = HANDLE;
    static HANDLE none() noexcept { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool free(HANDLE h) noexcept { return CloseHandle(h) != 0; }
};
using unique_handle = owned<handle_traits>;

}  // namespace platform

#endif
