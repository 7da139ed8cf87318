#ifndef SFXPACK_INSTALLED_LAUNCHER_H
#define SFXPACK_INSTALLED_LAUNCHER_H

#include <boost/filesystem/path.hpp>

// Where the Windows launcher installed with the tool lies: found from the
// running program's own place (beside sfxpack.exe on Windows, the data
// directory of the same prefix elsewhere), so that an install tree keeps
// working wherever it is moved. The file may be missing.
boost::filesystem::path installed_launcher();

#endif
