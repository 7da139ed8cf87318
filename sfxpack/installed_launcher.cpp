#include "installed_launcher.h"

#include "platform/platform.h"

// The build sets SFX_LAUNCHER_FROM_PROGRAM to the launcher's path relative
// to the directory the tool is installed in.
boost::filesystem::path installed_launcher() {
    return (platform::own_module_path().parent_path() / SFX_LAUNCHER_FROM_PROGRAM)
        .lexically_normal()
        .make_preferred();
}
