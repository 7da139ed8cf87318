/*
 * Builds a program's resource items and a list of ways to damage its resource tree. Each
 * malformed_face pairs an item list with a damage function and the reader's expected complaint.
 * with_malformed_face writes the items into a program, finds the offset of the last section's raw
 * data, and passes it to the damage. The damage then walks directory entries through subdirectory
 * and overwrites one field.
 */
#include "malformed_faces.h"

#include "support/container_fixtures.h"
#include "support/resource_fixtures.h"

namespace {

resource_key id(std::uint16_t n) { return resource_key::number(n); }

// The directory entry index of the directory at offset in the tree points at.
std::uint64_t subdirectory(const std::string& b, std::uint64_t root, std::uint64_t directory, int index) {
    // A directory header is 16 bytes and entries are 8. The entry's second dword holds an offset
    // relative to root, with the subdirectory flag masked off. Index 1 of the root is read at root
    // + 28.
    return load_u32(b, root + directory + 16 + 8 * index + 4) & 0x7FFFFFFF;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> face_program_strings = {
    {"CompanyName", "Acme"}, {"FileDescription", "Acme Widget Setup"}, {"FileVersion", "2.4.0.0"},
    {"ProductName", "Acme Widget"}, {"ProductVersion", "2.4"}};

// A program with two icon groups, their images, a version resource and a
// manifest.
std::vector<resource_item> face_program_items() {
    return {
        {id(resource_types::group_icon), id(7), 0x409, icon_group_naming({3}), 0},
        {id(resource_types::group_icon), id(2), 0x409, icon_group_naming({5, 6, 5}), 0},
        {id(resource_types::icon), id(3), 0x409, "image three", 0},
        {id(resource_types::icon), id(5), 0x409, "image five", 0},
        {id(resource_types::icon), id(6), 0x409, "image six", 0},
        {id(resource_types::version), id(1), 0x407, version_block(face_program_strings), 0},
        {id(resource_types::manifest), id(1), 0x409, "<assembly/>", 0},
    };
}

std::string icon_group_naming(const std::vector<std::uint16_t>& ids) {
    // Reserved 0, type 1, then the count as one low byte and a zero high byte, so a group built
    // here names at most 255 images.
    std::string out = std::string("\0\0\1\0", 4) + static_cast<char>(ids.size()) + '\0';
    for (std::uint16_t n : ids) {
        std::string entry(14, '\0');
        // Each 14-byte entry is 16x16, one plane, 32 bits per pixel, 100 bytes, and the image id
        // at +12.
        entry[0] = entry[1] = 16;
        store_u16(entry, 4, 1);
        store_u16(entry, 6, 32);
        store_u32(entry, 8, 100);
        store_u16(entry, 12, n);
        out += entry;
    }
    return out;
}

// Each damage runs after this function has returned: everything it uses is
// captured by value.
std::vector<malformed_face> malformed_faces() {
    // Root entries follow type order 3, 14, 16, 24, so index 1 is the group-icon names and index 2
    // the version names.
    const auto group_names = [](const std::string& b, std::uint64_t root) { return subdirectory(b, root, 0, 1); };
    const auto version_names = [](const std::string& b, std::uint64_t root) { return subdirectory(b, root, 0, 2); };
    // One level below the version names is the directory of languages for the version's first
    // name.
    const auto version_languages = [=](const std::string& b, std::uint64_t root) {
        return subdirectory(b, root, version_names(b, root), 0);
    };
    using damage = malformed_face::damage;
    std::vector<resource_item> missing_image = face_program_items();
    // Item 1 is group 2; it now names image 9, which the program does not have.
    missing_image[1].data = icon_group_naming({5, 9});
    std::vector<resource_item> truncated_version = face_program_items();
    // The block's stated length is 4 bytes more than its data, so the reader runs out.
    store_u16(truncated_version[5].data, 0, static_cast<std::uint32_t>(truncated_version[5].data.size() + 4));
    std::vector<resource_item> no_fixed_info = face_program_items();
    // Offset 2 of the version block is set to zero, so the block holds no fixed file information.
    store_u16(no_fixed_info[5].data, 2, 0);
    std::vector<resource_item> huge_group = face_program_items();
    // Bytes 4 and 5 of the group header are its count, set to 0xFFFF while one entry follows.
    huge_group[1].data = icon_group_naming({5}).substr(0, 4) + "\xff\xff" + icon_group_naming({5}).substr(6);

    // Used where the damage is already in the items.
    const damage none = [](std::string&, std::uint64_t) {};
    return {
        {"a loop", face_program_items(),
         [=](std::string& b, std::uint64_t root) { store_u32(b, root + version_names(b, root) + 20, 0x80000000 | version_names(b, root)); },
         "its resource tree points back into itself: neither its icon nor its version information is taken",
         false, false},
        {"a loop to the root", face_program_items(),
         [=](std::string& b, std::uint64_t root) { store_u32(b, root + group_names(b, root) + 20, 0x80000000); },
         "its resource tree points back into itself", false, false},
        {"a directory out of range", face_program_items(),
         [=](std::string& b, std::uint64_t root) { store_u32(b, root + 16 + 4, 0x80000000 | 0x7FFFFFF0); },
         "its resource directory lies outside its resource section", false, false},
        {"a huge count", face_program_items(),
         [=](std::string& b, std::uint64_t root) { store_u16(b, root + 14, 0xFFFF); },
         "its resource directory lies outside its resource section", false, false},
        {"a name out of range", face_program_items(),
         [=](std::string& b, std::uint64_t root) { store_u32(b, root + group_names(b, root) + 16, 0x8000FFF0); },
         "its resource name lies outside its resource section", false, false},
        {"a data entry out of range", face_program_items(),
         [=](std::string& b, std::uint64_t root) {
             // The language directory's first entry has its offset at +20; without the high bit,
             // that offset names a data entry.
             const std::uint64_t language_directory = root + version_languages(b, root);
             store_u32(b, language_directory + 20, 0x7FFFFFF0);
         },
         "its resource data entry lies outside its resource section", false, false},
        {"version data outside the sections", face_program_items(),
         [=](std::string& b, std::uint64_t root) {
             const std::uint64_t language_directory = root + version_languages(b, root);
             // The data entry's first dword, the version data's address, is moved beyond every
             // section.
             store_u32(b, root + load_u32(b, language_directory + 20), 0x7FFF0000);
         },
         "its version information lies outside its sections: its version information is not taken", true,
         false},
        {"a huge version", face_program_items(),
         [=](std::string& b, std::uint64_t root) {
             const std::uint64_t language_directory = root + version_languages(b, root);
             // The data entry's second dword is its size.
             store_u32(b, root + load_u32(b, language_directory + 20) + 4, 0xFFFFFFF0);
         },
         "its version information is larger than 1 MiB: its version information is not taken", true, false},
        {"a level too deep", face_program_items(),
         [=](std::string& b, std::uint64_t root) {
             const std::uint64_t language_directory = root + version_languages(b, root);
             // The high bit makes the language entry point at a directory, adding a fourth level
             // to the tree.
             store_u32(b, language_directory + 20, 0x80000000 | 40);
         },
         "its resource tree is deeper than three levels", false, false},
        {"resources outside the sections", face_program_items(),
         [](std::string& b, std::uint64_t) { store_u32(b, load_u32(b, 0x3c) + 24 + 96 + 16, 0x90000); },
         "its resource directory lies outside its sections", false, false},
        {"a group naming a missing image", missing_image, none,
         "its icon group names image 9, which it does not have: its icon is not taken", false, true},
        {"a group counting more than it holds", huge_group, none, "its icon group is cut short: its icon is not taken",
         false, true},
        {"a truncated version block", truncated_version, none,
         "its version information is cut short: its version information is not taken", true, false},
        {"a version block without fixed information", no_fixed_info, none,
         "its version information has no fixed file information", true, false},
    };
}

std::string with_malformed_face(const std::string& program, const malformed_face& face) {
    // The damage gets the file offset of the last section's raw data, where this code expects the
    // rebuilt tree's root to start.
    std::string bytes = with_resources(program, face.items).bytes;
    memory_source source(bytes);
    const std::uint64_t root = read_pe_image(byte_window(source))->sections.back().raw_pointer;
    // The damage runs after the rebuild so that its offsets match the final layout.
    face.change(bytes, root);
    return bytes;
}
