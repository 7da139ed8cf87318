#ifndef SFXPACK_ICON_FILE_H
#define SFXPACK_ICON_FILE_H

// Icons in the two shapes they come in: an .ico file (a directory of images
// with their file offsets) and a program's icon group (RT_GROUP_ICON, the same
// directory naming RT_ICON resources by number). Both become an icon_group,
// the form the resource writer takes.

#include <cstdint>
#include <string>
#include <vector>

struct icon_image {
    std::uint16_t id = 0;  // the number the group names it by
    std::string data;
};

// A group directory and every image it names, once each, in its order. The
// numbers are kept as the program had them, so that the group's bytes are
// the program's own.
struct icon_group {
    std::uint16_t name = 1;  // the group's own number
    std::uint16_t language = 0;
    std::string directory;  // GRPICONDIR: 6-byte header, 14-byte entries
    std::vector<icon_image> images;
};

// All the file's images, numbered 1, 2, ... Raises std::runtime_error with
// one line when the file is not an icon file or its directory names bytes it
// does not have.
icon_group read_icon_file(const std::string& bytes);

// The numbers of the images a group directory names, in its order. Raises
// std::runtime_error when the directory is malformed.
std::vector<std::uint16_t> icon_group_members(const std::string& directory);

#endif
