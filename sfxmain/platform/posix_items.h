#ifndef SFX_PLATFORM_POSIX_ITEMS_H
#define SFX_PLATFORM_POSIX_ITEMS_H

// Items reached through an open directory, for the POSIX platform's own use.

#include <string>

#include "platform/platform.h"
#include "platform/posix_owners.h"

namespace platform {

// The file of an item path as stored, under root, opened with flags: reached
// one component at a time from root, no link on the way or at its end
// followed. Empty when it cannot be opened.
descriptor open_item(const directory_handle& root, const std::wstring& item, int flags);

}  // namespace platform

#endif
