#ifndef SFX_TESTS_MALFORMED_FACES_H
#define SFX_TESTS_MALFORMED_FACES_H

// A program's resources as a stranger's could be: a sound tree (two icon
// groups, their images, version information, a manifest) and that tree
// damaged in every way the readers must survive.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "resource_section_writer.h"

extern const std::vector<std::pair<std::string, std::string>> face_program_strings;

// A group directory naming these images, 16x16 each.
std::string icon_group_naming(const std::vector<std::uint16_t>& ids);

// Two icon groups (2 names images 5, 6, 5; 7 names 3), their images, version
// information with face_program_strings and a manifest. Types in order: 3,
// 14, 16, 24.
std::vector<resource_item> face_program_items();

struct malformed_face {
    using damage = std::function<void(std::string& image, std::uint64_t resource_section)>;
    const char* name;
    std::vector<resource_item> items;
    damage change;
    const char* problem;  // what the reader says of it
    bool icon, version;   // what is still taken
};

std::vector<malformed_face> malformed_faces();

// The program with the case's resources in place of its own, then damaged.
std::string with_malformed_face(const std::string& program, const malformed_face& face);

#endif
