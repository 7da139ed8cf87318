#ifndef SFX_TESTS_RESOURCE_FIXTURES_H
#define SFX_TESTS_RESOURCE_FIXTURES_H

// Resources made byte by byte: version blocks, icon files and small PNG
// pictures, for the readers and the writer of a program's face.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A VS_VERSIONINFO block with fixed file information and one string table
// (U.S. English, Unicode) holding these strings, then a translation.
std::string version_block(const std::vector<std::pair<std::string, std::string>>& strings);

// An .ico file holding these images (each a PNG or a DIB), sizes taken from
// the entries' width and height.
struct icon_picture {
    std::uint8_t width = 0, height = 0;  // 0 stands for 256
    std::string data;
};
std::string icon_file_bytes(const std::vector<icon_picture>& pictures);

// An RGBA PNG of one colour, stored without compression.
std::string png_picture(unsigned width, unsigned height, std::uint32_t rgba);

#endif
