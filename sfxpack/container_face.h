#ifndef SFXPACK_CONTAINER_FACE_H
#define SFXPACK_CONTAINER_FACE_H

// Where a container's icon and version information came from, as list -l and
// verify show it: the container's resources are compared with those of the
// program it carries, read in place from its item.

#include <list>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "main/container.h"

// Lines "icon: ..." and "version: ...", printable, for the container whose
// items are elements and whose launcher starts program; none for a launcher
// that is no Windows program.
std::vector<std::string> container_face_lines(const boost::filesystem::path& container,
                                              const std::list<SFXElement>& elements,
                                              const std::optional<std::wstring>& program);

#endif
