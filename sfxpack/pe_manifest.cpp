#include "pe_manifest.h"

#include <vector>

namespace {

constexpr std::uint64_t manifest_type = 24;     // RT_MANIFEST
constexpr std::uint64_t process_manifest = 1;   // CREATEPROCESS_MANIFEST_RESOURCE_ID
constexpr std::uint64_t resource_directory = 2; // index among the data directories
constexpr std::uint64_t certificate_directory = 4;
constexpr std::uint64_t largest_manifest = 1 << 20;

struct section {
    std::uint64_t address, virtual_size, raw_pointer, raw_size;
};

class image_layout {
public:
    std::vector<section> sections;

    // The file offset of size bytes at a relative virtual address, when all of
    // them lie in one section's raw data.
    std::optional<std::uint64_t> file_offset(std::uint64_t rva, std::uint64_t size) const {
        for (const section& s : sections) {
            if (rva >= s.address && rva - s.address < s.raw_size && size <= s.raw_size - (rva - s.address))
                return s.raw_pointer + (rva - s.address);
        }
        return std::nullopt;
    }
};

void require(bool condition, const char* what) {
    if (!condition)
        throw pe_format_error(what);
}

// The offset field of the entry for id in the resource directory at offset;
// named entries come first and never match an id.
std::optional<std::uint64_t> entry_for(header_reader& r, std::uint64_t directory,
                                       std::optional<std::uint64_t> id) {
    const std::uint64_t named = r.number(directory + 12, 2);
    const std::uint64_t ids = r.number(directory + 14, 2);
    require(r.good(), "its resource directory is cut short");
    for (std::uint64_t i = named; i < named + ids; ++i) {
        const std::uint64_t entry = directory + 16 + 8 * i;
        const std::uint64_t name = r.number(entry, 4);
        const std::uint64_t target = r.number(entry + 4, 4);
        require(r.good(), "its resource directory is cut short");
        if (!id || name == *id)
            return target;
    }
    return std::nullopt;
}

std::optional<pe_manifest> find_manifest(header_reader& r, const image_layout& layout,
                                         std::uint64_t rva, std::uint64_t size) {
    if (rva == 0 || size == 0)
        return std::nullopt;
    const std::optional<std::uint64_t> root = layout.file_offset(rva, 16);
    require(root.has_value(), "its resource directory lies outside its sections");
    constexpr std::uint64_t subdirectory = 0x80000000;
    // Type, then name, then the first language; the first two lead to
    // directories, the last to a data entry.
    std::uint64_t at = *root;
    const std::optional<std::uint64_t> levels[] = {manifest_type, process_manifest, std::nullopt};
    for (int level = 0; level < 3; ++level) {
        const std::optional<std::uint64_t> target = entry_for(r, at, levels[level]);
        if (!target)
            return std::nullopt;
        const bool is_directory = (*target & subdirectory) != 0;
        require(is_directory == (level < 2), "its resource directory is malformed");
        at = *root + (*target & ~subdirectory);
    }
    const std::uint64_t data_rva = r.number(at, 4);
    const std::uint64_t data_size = r.number(at + 4, 4);
    require(r.good(), "its resource directory is cut short");
    require(data_size <= largest_manifest, "its manifest is larger than 1 MiB");
    const std::optional<std::uint64_t> offset = layout.file_offset(data_rva, data_size);
    require(offset.has_value(), "its manifest lies outside its sections");
    pe_manifest manifest;
    manifest.offset = *offset;
    manifest.text = r.text(*offset, data_size);
    require(manifest.text.size() == data_size, "its manifest is cut short");
    return manifest;
}

}  // namespace

std::optional<pe_facts> read_pe_facts(header_reader& r, manifest_lookup lookup) {
    if (r.text(0, 2) != "MZ")
        return std::nullopt;
    const std::uint64_t pe = r.number(0x3C, 4);
    if (!r.good() || r.text(pe, 4) != std::string("PE\0\0", 4))
        return std::nullopt;
    const std::uint64_t section_count = r.number(pe + 6, 2);
    const std::uint64_t optional_size = r.number(pe + 20, 2);
    const std::uint64_t optional_header = pe + 24;
    const bool wide = r.number(optional_header, 2) == 0x20B;  // PE32+
    const std::uint64_t directory_count = r.number(optional_header + (wide ? 108 : 92), 4);
    const std::uint64_t directories = optional_header + (wide ? 112 : 96);
    require(r.good(), "its headers are cut short");

    image_layout layout;
    const std::uint64_t table = optional_header + optional_size;
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::uint64_t entry = table + 40 * i;
        layout.sections.push_back({r.number(entry + 12, 4), r.number(entry + 8, 4),
                                   r.number(entry + 20, 4), r.number(entry + 16, 4)});
    }
    require(r.good(), "its section table is cut short");

    pe_facts facts;
    // CheckSum sits at the same place in PE32 and PE32+ headers.
    facts.checksum_field = optional_header + 64;
    if (directory_count > certificate_directory)
        facts.certificate_entry_field = directories + 8 * certificate_directory;
    if (lookup == manifest_lookup::with_manifest && directory_count > resource_directory) {
        const std::uint64_t rva = r.number(directories + 8 * resource_directory, 4);
        const std::uint64_t size = r.number(directories + 8 * resource_directory + 4, 4);
        require(r.good(), "its headers are cut short");
        facts.manifest = find_manifest(r, layout, rva, size);
    }
    return facts;
}
