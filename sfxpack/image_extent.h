#ifndef SFXPACK_IMAGE_EXTENT_H
#define SFXPACK_IMAGE_EXTENT_H

#include <cstdint>
#include <optional>

#include <boost/filesystem/path.hpp>

// Where the launcher's executable image ends inside a container, by its own
// headers: a PE image ends with its headers or its last section's raw data (as
// the launcher's own PE reader finds them), an ELF image with the last of its
// headers, segments and sections. Item data
// below that point would overwrite the launcher. Empty when the file starts
// with neither kind of image or its headers cannot be read; only then is the
// image's end unknown.
std::optional<std::uint64_t> image_end(const boost::filesystem::path& file);

// True when the file is a PE image whose certificate table lies inside it.
bool is_signed(const boost::filesystem::path& file);

#endif
