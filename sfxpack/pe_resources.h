#ifndef SFXPACK_PE_RESOURCES_H
#define SFXPACK_PE_RESOURCES_H

// The resource tree of a PE image: type, name and language, each level a
// directory of entries, the last pointing at the data. Read from images that
// came from anyone: the walk goes exactly three levels deep without
// recursion, every count, offset and size is bounded by the resource section
// and the file, and a directory reached twice is a loop. Anything else is a
// pe_format_error with one line saying what is wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/pe_image.h"

namespace resource_types {
constexpr std::uint16_t icon = 3;
constexpr std::uint16_t group_icon = 14;
constexpr std::uint16_t version = 16;
constexpr std::uint16_t manifest = 24;
}  // namespace resource_types

// A resource type or name: a number, or a string of UTF-16 code units.
struct resource_key {
    std::optional<std::uint16_t> id;
    std::u16string name;

    static resource_key number(std::uint16_t id) { return {id, {}}; }
    bool is(std::uint16_t number) const { return id && *id == number; }
    bool operator==(const resource_key& other) const { return id == other.id && name == other.name; }
};

// The order Windows keeps in every resource directory: named entries first,
// by their upper-cased code units, then numbered ones ascending.
bool resource_order(const resource_key& a, const resource_key& b);

struct resource_entry {
    resource_key type;
    resource_key name;
    std::uint16_t language = 0;
    std::uint32_t data_address = 0;  // relative virtual address
    std::uint32_t size = 0;
    std::uint32_t codepage = 0;
};

// Entries in the order their directories list them.
struct resource_tree {
    std::vector<resource_entry> entries;

    // The first entry of that type (and name), in directory order: the first
    // language of the first name.
    const resource_entry* find(std::uint16_t type, std::optional<std::uint16_t> name = std::nullopt) const;
};

// Bounds on what one image may ask the reader to hold.
constexpr std::size_t largest_resource_count = 65536;
constexpr std::uint32_t largest_resource_section = 64u << 20;

// An empty tree when the image has no resource directory.
resource_tree read_resource_tree(const byte_window& file, const pe_image& image);

struct resource_bytes {
    std::uint64_t offset = 0;  // of its first byte, in the window
    std::string data;
};

// The entry's data, when it lies in one section's raw data and is at most
// largest bytes; what names it in errors ("manifest").
resource_bytes read_resource(const byte_window& file, const pe_image& image, const resource_entry& entry,
                             std::uint64_t largest, const char* what);

#endif
