/*
 * Parses icon directories in two layouts that share a 6-byte header (reserved zero, type 1, entry
 * count): an .ico file, whose 16-byte entries end in an image size and a file offset, and a group
 * directory, whose 14-byte entries end in a 16-bit image number. entry_count checks the header and
 * that every entry fits. read_icon_file then copies each image out and rewrites its entry in group
 * form, numbering the images from 1.
 */
#include "icon_file.h"

#include <stdexcept>

#include "main/byte_window.h"

namespace {

constexpr std::size_t header_size = 6;
constexpr std::size_t file_entry_size = 16;
constexpr std::size_t group_entry_size = 14;
constexpr std::uint32_t icon_type = 1;

// The count of entries of a directory that holds them all.
std::size_t entry_count(const std::string& bytes, std::size_t entry_size, const char* what) {
    if (bytes.size() < header_size || load_u16(bytes, 0) != 0 || load_u16(bytes, 2) != icon_type)
        throw std::runtime_error(std::string(what) + " is no icon directory");
    const std::size_t count = load_u16(bytes, 4);
    if (count == 0)
        throw std::runtime_error(std::string(what) + " holds no image");
    // Dividing rather than multiplying keeps the bound free of overflow; e.g. 38 bytes hold
    // (38-6)/16 = 2 file entries, so a count of 3 is refused.
    if (count > (bytes.size() - header_size) / entry_size)
        throw std::runtime_error(std::string(what) + " is cut short");
    return count;
}

}  // namespace

icon_group read_icon_file(const std::string& bytes) {
    const std::size_t count = entry_count(bytes, file_entry_size, "the icon file");
    icon_group group;
    group.directory = bytes.substr(0, header_size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = header_size + i * file_entry_size;
        const std::uint64_t size = load_u32(bytes, entry + 8), offset = load_u32(bytes, entry + 12);
        // Testing the offset first keeps bytes.size() - offset from wrapping below zero.
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset)
            throw std::runtime_error("the icon file's image " + std::to_string(i + 1) +
                                     " lies outside the file");
        group.images.push_back({static_cast<std::uint16_t>(i + 1), bytes.substr(offset, size)});
        // The first 12 bytes of a file entry match a group entry; the 4-byte offset is dropped and
        // a 2-byte image number put in its place, turning 16 bytes into 14.
        std::string member = bytes.substr(entry, 12);
        member += std::string(2, '\0');
        store_u16(member, 12, static_cast<std::uint32_t>(i + 1));
        group.directory += member;
    }
    return group;
}

std::vector<std::uint16_t> icon_group_members(const std::string& directory) {
    const std::size_t count = entry_count(directory, group_entry_size, "its icon group");
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(static_cast<std::uint16_t>(load_u16(directory, header_size + i * group_entry_size + 12)));
    return ids;
}
