#ifndef SFXPACK_CONTAINER_WRITER_H
#define SFXPACK_CONTAINER_WRITER_H

#include <cstdint>
#include <functional>

#include <boost/filesystem/path.hpp>

#include "container_plan.h"

// Told the number of bytes written so far, after every chunk.
using progress_callback = std::function<void(std::uint64_t written)>;

// Writes, at the plan's output, the stub's bytes, the items, the catalogue and the trailer. The output
// appears whole or not at all: it is written beside its final name and renamed
// into place once complete. Raises tool_error.
void write_container(const container_plan& plan, const progress_callback& progress = {});

#endif
