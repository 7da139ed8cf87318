#ifndef SFXPACK_RESOURCE_SECTION_WRITER_H
#define SFXPACK_RESOURCE_SECTION_WRITER_H

// Rebuilds a PE image's resources whole: a fresh tree in the order Windows
// expects, written as the image's last section in place of the old one, with
// the section table, SizeOfImage, SizeOfInitializedData, the resource data
// directory and the checksum brought along. Nothing of the old tree stays
// reachable. The same inputs give the same bytes: there are no time stamps.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pe_resources.h"
#include "program_face.h"

struct resource_item {
    resource_key type;
    resource_key name;
    std::uint16_t language = 0;
    std::string data;
    std::uint32_t codepage = 0;
};

// The resource section's bytes for the items, its first byte at the relative
// virtual address rva. Raises std::invalid_argument for two items of the
// same type, name and language.
std::string resource_section_bytes(std::vector<resource_item> items, std::uint32_t rva);

struct rebuilt_image {
    std::string bytes;
    // Where its CheckSum field is: it holds the checksum of these bytes, and
    // a writer that appends to the image puts the whole file's there.
    std::uint64_t checksum_field = 0;
};

// The image with its resource section replaced by one holding the items, or
// one added when it has none. Raises pe_format_error when the image cannot be
// rebuilt this way: not a PE image, signed, its resource section not its last
// one, no room in its headers for another section.
rebuilt_image with_resources(const std::string& image, const std::vector<resource_item>& items);

// The launcher's resources, with the manifest given in place of its own and
// the face's icon and version information, where it has them, in place of the
// launcher's own. The launcher's other resources stay as they are.
rebuilt_image launcher_with_face(const std::string& launcher, const std::string& manifest,
                                 const program_face& face);

#endif
