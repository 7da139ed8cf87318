/*
 * Reads a PE image's resource section into a flat list of entries. read_resource_tree puts a
 * window over the section, starting at the resource directory, and walks the type, name and
 * language levels in three nested loops. Each level goes through read_directory, which shares a
 * set of visited offsets and a running entry count across the whole walk. read_name decodes each
 * entry's name field, and read_resource later maps one entry's address to a file offset and copies
 * its bytes.
 */
#include "pe_resources.h"

#include <algorithm>
#include <set>

namespace {

// The same high bit means different things in the two fields. In an entry's target it marks a
// subdirectory, and in its name field it marks a string name. The low 31 bits are then an offset
// into the section window.
constexpr std::uint32_t subdirectory = 0x80000000;
constexpr std::uint32_t named = 0x80000000;
// A directory is a 16-byte header followed by 8-byte entries. The header's two 16-bit counts, at
// offsets 12 and 14, are summed.
constexpr std::uint64_t directory_header = 16;
constexpr std::uint64_t entry_size = 8;

struct directory_entry {
    resource_key key;
    std::uint32_t target = 0;
};

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// A numbered name keeps the field's low 16 bits. A string name is a 16-bit length in code units,
// followed by that many UTF-16LE units: field 0x80000040 reads the string at offset 0x40.
resource_key read_name(const byte_window& section, std::uint32_t field) {
    if (!(field & named))
        return resource_key::number(static_cast<std::uint16_t>(field));
    const std::uint64_t at = field & ~named;
    const std::uint16_t length = section.u16(at, "resource name");
    const std::string raw = section.bytes(at + 2, 2u * length, "resource name");
    resource_key key;
    for (std::size_t i = 0; i < raw.size(); i += 2)
        key.name.push_back(static_cast<char16_t>(load_u16(raw, i)));
    return key;
}

// One directory's entries. Every directory may be reached once only: a second
// visit is a loop, or a tree that shares its parts, which Windows never writes.
std::vector<directory_entry> read_directory(const byte_window& section, std::uint64_t at,
                                            std::set<std::uint64_t>& visited, std::size_t& total) {
    // insert reports false when the offset is already in the set.
    if (!visited.insert(at).second)
        throw pe_format_error("its resource tree points back into itself");
    const std::string header = section.bytes(at, directory_header, "resource directory");
    // The sum is done in 64 bits: two counts of at most 65535 each, times 8 bytes, cannot
    // overflow.
    const std::uint64_t count = std::uint64_t(load_u16(header, 12)) + load_u16(header, 14);
    const std::string raw = section.bytes(at + directory_header, count * entry_size, "resource directory");
    total += count;
    // The total covers every directory read so far, and it is checked before entries are reserved
    // or names are decoded.
    if (total > largest_resource_count)
        throw pe_format_error("its resource tree has more than " + std::to_string(largest_resource_count) +
                              " entries");
    std::vector<directory_entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < raw.size(); i += entry_size)
        entries.push_back({read_name(section, load_u32(raw, i)), load_u32(raw, i + 4)});
    return entries;
}

// At the type and name levels an entry must lead to another directory; a data leaf there is
// refused.
std::uint64_t subdirectory_of(const directory_entry& entry) {
    if (!(entry.target & subdirectory))
        throw pe_format_error("its resource tree ends before the language level");
    return entry.target & ~subdirectory;
}

}  // namespace

// An entry without a number (a named one) sorts before any numbered one. Names are compared with
// only a to z folded to upper case.
bool resource_order(const resource_key& a, const resource_key& b) {
    if (a.id.has_value() != b.id.has_value())
        return !a.id.has_value();
    if (a.id)
        return *a.id < *b.id;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

// Linear scan in directory order. A named type never matches, since is() needs a number; with no
// name given, any name matches.
const resource_entry* resource_tree::find(std::uint16_t type, std::optional<std::uint16_t> name) const {
    for (const resource_entry& entry : entries) {
        if (entry.type.is(type) && (!name || entry.name.is(*name)))
            return &entry;
    }
    return nullptr;
}

resource_tree read_resource_tree(const byte_window& file, const pe_image& image) {
    const std::optional<pe_directory> directory = image.directory(pe_directories::resources);
    if (!directory)
        return {};
    const pe_section* section = image.section_at(directory->address);
    if (!section)
        throw pe_format_error("its resource directory lies outside its sections");
    // Offsets inside the tree are relative to the directory's start, so the window begins there
    // and runs to the end of the section's mapped raw data.
    const std::uint32_t offset = directory->address - section->virtual_address;
    const std::uint32_t length = section->mapped_raw_size() - offset;
    if (length > largest_resource_section)
        throw pe_format_error("its resource section is larger than 64 MiB");
    const byte_window tree(file.source(), file.begin() + section->raw_pointer + offset, length,
                           "its resource section");

    std::set<std::uint64_t> visited;
    std::size_t total = 0;
    resource_tree result;
    for (const directory_entry& type : read_directory(tree, 0, visited, total)) {
        for (const directory_entry& name : read_directory(tree, subdirectory_of(type), visited, total)) {
            for (const directory_entry& language :
                 read_directory(tree, subdirectory_of(name), visited, total)) {
                // At the language level the target must be a data entry, not another directory.
                if (language.target & subdirectory)
                    throw pe_format_error("its resource tree is deeper than three levels");
                if (!language.key.id)
                    throw pe_format_error("its resource tree names a language with a string");
                // A data entry is 16 bytes: address, size and code page at offsets 0, 4 and 8, in
                // the order of resource_entry's fields.
                const std::string data = tree.bytes(language.target, 16, "resource data entry");
                result.entries.push_back(
                    {type.key, name.key, *language.key.id, load_u32(data, 0), load_u32(data, 4), load_u32(data, 8)});
            }
        }
    }
    return result;
}

resource_bytes read_resource(const byte_window& file, const pe_image& image, const resource_entry& entry,
                             std::uint64_t largest, const char* what) {
    // The size is checked before anything is copied. A limit of 1 << 20 is worded "1 MiB", and
    // 65536 is worded "65536 bytes".
    if (entry.size > largest)
        throw pe_format_error(std::string("its ") + what + " is larger than " +
                              (largest >= (1u << 20) ? std::to_string(largest >> 20) + " MiB"
                                                     : std::to_string(largest) + " bytes"));
    const std::optional<std::uint64_t> offset = image.file_offset(entry.data_address, entry.size);
    if (!offset)
        throw pe_format_error(std::string("its ") + what + " lies outside its sections");
    return {*offset, file.bytes(*offset, entry.size, what)};
}
