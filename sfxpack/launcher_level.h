#ifndef SFXPACK_LAUNCHER_LEVEL_H
#define SFXPACK_LAUNCHER_LEVEL_H

// The execution level a container's launcher asks Windows for: the packed
// program's own, or the one the user chose, written into the launcher's
// manifest in place so that no other byte of the image moves.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "container_plan.h"
#include "execution_level.h"

// The level a program's own manifest asks for: asInvoker when it has none or
// is no Windows program at all. The image may lie inside a larger file.
// Raises std::runtime_error when its manifest cannot be read.
execution_level program_level(const boost::filesystem::path& file, std::uint64_t base = 0,
                              std::uint64_t size = UINT64_MAX);

// Stages the level in the plan: the stub's manifest rewritten in place, and its
// checksum computed over the whole container when it is written. The level is
// chosen (the user's, else the program's own) only for a Windows launcher; a
// POSIX launcher is copied as it is, and refuses a level the user asks for.
// Raises tool_error.
launcher_level_choice stage_execution_level(container_plan& plan,
                                            const std::optional<execution_level>& chosen,
                                            const std::optional<boost::filesystem::path>& program);

// The level a container's launcher asks for; empty when it is no Windows
// program, has no manifest, or its manifest cannot be read or asks for none.
std::optional<execution_level> launcher_level(const boost::filesystem::path& container);

// Why Windows would refuse to start a container's launcher for its manifest:
// one that cannot be read or names a level Windows does not know. Empty when
// the manifest is sound, missing, or the launcher is no Windows program.
std::optional<std::string> launcher_manifest_problem(const boost::filesystem::path& container);

// The line that list -l and verify show for a container's launcher, empty for
// a launcher that is no Windows program.
std::optional<std::string> launcher_level_line(const boost::filesystem::path& container);

#endif
