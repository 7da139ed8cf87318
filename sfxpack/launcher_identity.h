#ifndef SFXPACK_LAUNCHER_IDENTITY_H
#define SFXPACK_LAUNCHER_IDENTITY_H

#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

// Why the executable image at the start of a file is not one of our
// launchers; empty when it is. The Windows launcher is known by the name of
// its manifest's assembly identity, sfx.sfxmain, which stays whatever
// version information an installer's author gives it; the POSIX launcher by
// an ELF note of its own ("SFX", sfx.sfxmain).
std::optional<std::string> not_a_launcher(const boost::filesystem::path& file);

#endif
