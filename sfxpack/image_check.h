#ifndef SFXPACK_IMAGE_CHECK_H
#define SFXPACK_IMAGE_CHECK_H

// Whether the Windows loader would take a container's image as it is: a sane
// section table in address order on its alignments, a SizeOfImage that covers
// it, a resource tree that is well formed and lies inside the image, and a
// checksum that matches the file.

#include <optional>
#include <string>
#include <vector>

#include "main/byte_window.h"

// One sentence per problem; empty when the image is sound, or when the file
// does not begin with a PE image at all (a launcher for another system).
enum class checksum_check { included, left_out };
std::vector<std::string> image_problems(byte_source& file, checksum_check checksum = checksum_check::included);

// The checksum's problem alone, empty when it matches, is zero, or the file
// is no PE image whose headers can be read.
std::optional<std::string> checksum_problem(byte_source& file);

#endif
