#ifndef SFXPACK_PROGRAM_IMAGE_H
#define SFXPACK_PROGRAM_IMAGE_H

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

// Why the Windows launcher could not start this file as its program: it must
// be a PE image of a program (no DLL) for x86 or x64, for the GUI or the
// console. Empty when it can. The image may lie inside a larger file: a
// program packed in a container.
std::optional<std::string> windows_program_problem(const boost::filesystem::path& file,
                                                   std::uint64_t base = 0,
                                                   std::uint64_t size = std::numeric_limits<std::uint64_t>::max());

#endif
