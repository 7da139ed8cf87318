#ifndef SFX_PLATFORM_POSIX_TEXT_H
#define SFX_PLATFORM_POSIX_TEXT_H

#include <string>

namespace platform {

// A wide name as the file system takes it: UTF-8, whatever the user's locale.
std::string narrow(const std::wstring& path);

}  // namespace platform

#endif
