#ifndef SFXPACK_PROGRAM_FACE_H
#define SFXPACK_PROGRAM_FACE_H

// What a program shows of itself before it runs: the icon group Explorer
// picks for the file, with every image it names, and its whole version
// resource. Taken from the program a container carries so that the container
// looks like it. A part that is malformed is left out with one line saying
// why; the rest is still taken.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icon_file.h"
#include "main/byte_window.h"

struct version_resource {
    std::uint16_t language = 0;
    std::string data;  // the whole VS_VERSIONINFO block
};

struct program_face {
    std::optional<icon_group> icon;
    std::optional<version_resource> version;
};

struct face_reading {
    program_face face;
    // One line per part left out ("its icon group names image 7, which it
    // does not have"); empty when everything the program has was taken.
    std::vector<std::string> problems;
    bool windows_program = false;  // false: not a PE image, nothing taken
};

// Bounds on the parts taken.
constexpr std::uint32_t largest_icon_image = 4u << 20;
constexpr std::uint32_t largest_icon_total = 32u << 20;
constexpr std::uint32_t largest_version_block = 1u << 20;

// Reads the face of the program whose image is the whole source (a window of
// a container when the program is packed in one). Never raises for what the
// image holds; raises only when the source cannot be read.
face_reading read_program_face(byte_source& program);

#endif
