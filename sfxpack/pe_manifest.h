#ifndef SFXPACK_PE_MANIFEST_H
#define SFXPACK_PE_MANIFEST_H

// A Windows program's application manifest: the RT_MANIFEST resource Windows
// reads when it creates the process.

#include <cstdint>
#include <optional>
#include <string>

#include "main/pe_image.h"

struct pe_manifest {
    std::uint64_t offset = 0;  // of its first byte, from the start of the image
    std::string text;
};

constexpr std::uint64_t largest_manifest = 1 << 20;

// Resource 1 of type RT_MANIFEST, first language; empty when the image has
// none. Raises pe_format_error when the resources cannot be read.
std::optional<pe_manifest> read_manifest(const byte_window& file, const pe_image& image);

#endif
