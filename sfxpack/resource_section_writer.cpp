/*
 * Builds a resource section from a list of items and splices it into a PE image as that image's
 * last section. resource_section_bytes sorts the items, rejects duplicates and hands them to
 * tree_layout, which groups them by type and name, sizes every directory, data entry, name string
 * and data block, and writes them all into one zeroed buffer. place_section decides whether the
 * old resource section is overwritten or a new section header is added. with_resources then cuts
 * the file at that point, appends the section, and patches the section header, the optional
 * header's sizes, the resource directory entry and the checksum. launcher_with_face assembles the
 * item list from a launcher's own tree and a program face.
 */
#include "resource_section_writer.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "pe_checksum.h"

namespace {

// High bit of an entry's second word: the target is another directory, not a data entry.
constexpr std::uint32_t subdirectory = 0x80000000;
// High bit of an entry's first word: the rest is the offset of a name string within the section,
// not a numeric id.
constexpr std::uint32_t named = 0x80000000;
constexpr std::uint32_t initialized_readable = 0x40000040;
// Size of one section table entry, used both for the slot a new header needs and for the header
// built in with_resources.
constexpr std::uint64_t section_header_size = 40;

// Zero is excluded; n & (n - 1) clears the lowest set bit, so the result is zero only when a
// single bit is set.
bool power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::uint64_t align_up(std::uint64_t n, std::uint64_t alignment) {
    // Rounds up to a multiple of alignment, and leaves n as is when alignment is zero. Example:
    // align_up(0x4400, 0x1000) is 0x5000.
    return alignment == 0 ? n : (n + alignment - 1) / alignment * alignment;
}

// A strict order on (type, name, language), so two equal keys compare false both ways;
// resource_section_bytes relies on this to spot duplicates after sorting.
bool item_order(const resource_item& a, const resource_item& b) {
    if (!(a.type == b.type))
        return resource_order(a.type, b.type);
    if (!(a.name == b.name))
        return resource_order(a.name, b.name);
    return a.language < b.language;
}

// Directories in three bands (types, names, languages), then the data
// entries, then the name strings, then the data, each on an 8-byte boundary.
class tree_layout {
public:
    // Requires items sorted by item_order, so that each type's items and each name's languages are
    // contiguous. Example: items keyed (3,1,0), (3,1,1033), (3,2,0), (14,1,0) give types_ = [{0,
    // [{0,2},{2,1}]}, {3, [{3,1}]}].
    explicit tree_layout(const std::vector<resource_item>& items) : items_(items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i == 0 || !(items[i].type == items[i - 1].type))
                types_.push_back({i, {}});
            auto& names = types_.back().second;
            if (names.empty() || !(items[i].name == items[names.back().first].name))
                names.push_back({i, 0});
            ++names.back().second;
        }
    }

    // The first pass only computes offsets from the section start, and the second writes. With the
    // example above: the root takes 16+2*8 = 32 bytes, name directories sit at 32 and 64, language
    // directories at 88, 120 and 144, and the four data entries run from 168 to 232, followed by
    // the strings and then the data.
    std::string bytes(std::uint32_t rva) {
        std::uint64_t size = directory_size(types_.size());
        std::vector<std::uint64_t> name_directories, language_directories;
        for (const auto& type : types_) {
            name_directories.push_back(size);
            size += directory_size(type.second.size());
        }
        for (const auto& type : types_) {
            for (const auto& name : type.second) {
                // Filled in the same type-then-name order that the writing loop walks with
                // name_index, so the two indexes line up.
                language_directories.push_back(size);
                size += directory_size(name.second);
            }
        }
        // Each item's 16-byte data entry sits at data_entries + 16 * its index in items_.
        const std::uint64_t data_entries = size;
        size += 16 * items_.size();
        // Keyed by the address of the key object inside items_, so key_field finds a string only
        // when it is passed that very element, the group's first item.
        std::map<const resource_key*, std::uint64_t> strings;
        for (const auto& type : types_) {
            place_string(items_[type.first].type, strings, size);
            for (const auto& name : type.second)
                place_string(items_[name.first].name, strings, size);
        }
        std::vector<std::uint64_t> data;
        for (const resource_item& item : items_) {
            // Aligned before each block, so every item's data starts on an 8-byte boundary, even
            // after the 2-byte-aligned strings.
            size = align_up(size, 8);
            data.push_back(size);
            size += item.data.size();
        }
        // The zero fill leaves padding, the directories' other header words and each data entry's
        // last word at zero.
        out_.assign(size, '\0');

        // Each directory() call must come before the entry() calls for that directory, because
        // entry() reads the total that directory() stores.
        directory(0, types_.size());
        std::size_t name_index = 0;
        for (std::size_t t = 0; t < types_.size(); ++t) {
            const auto& type = types_[t];
            entry(0, t, key_field(items_[type.first].type, strings), subdirectory | name_directories[t]);
            directory(name_directories[t], type.second.size());
            for (std::size_t n = 0; n < type.second.size(); ++n, ++name_index) {
                const auto& name = type.second[n];
                entry(name_directories[t], n, key_field(items_[name.first].name, strings),
                      subdirectory | language_directories[name_index]);
                directory(language_directories[name_index], name.second);
                for (std::size_t l = 0; l < name.second; ++l) {
                    const std::size_t item = name.first + l;
                    const std::uint64_t at = data_entries + 16 * item;
                    entry(language_directories[name_index], l, items_[item].language, at);
                    // Data entries hold an RVA rather than a section offset, so this is the only
                    // place rva enters the bytes.
                    store_u32(out_, at, static_cast<std::uint32_t>(rva + data[item]));
                    store_u32(out_, at + 4, static_cast<std::uint32_t>(items_[item].data.size()));
                    store_u32(out_, at + 8, items_[item].codepage);
                    // Copies the item's bytes into the space reserved for them at data[item].
                    out_.replace(data[item], items_[item].data.size(), items_[item].data);
                }
            }
        }
        // Each string is a 16-bit length followed by that many 16-bit units, with no terminator.
        for (const auto& [key, at] : strings) {
            store_u16(out_, at, static_cast<std::uint32_t>(key->name.size()));
            for (std::size_t i = 0; i < key->name.size(); ++i)
                store_u16(out_, at + 2 + 2 * i, key->name[i]);
        }
        return out_;
    }

private:
    // A 16-byte header plus 8 bytes per entry.
    static std::uint64_t directory_size(std::size_t entries) { return 16 + 8 * entries; }

    // Numbered keys take no string. A named key takes its length word and its units, and the next
    // offset is rounded up to 2. Example: a 5-unit name at 240 takes 12 bytes, and the next string
    // starts at 252.
    static void place_string(const resource_key& key, std::map<const resource_key*, std::uint64_t>& strings,
                             std::uint64_t& size) {
        if (key.id)
            return;
        strings[&key] = size;
        size = align_up(size + 2 + 2 * key.name.size(), 2);
    }

    static std::uint32_t key_field(const resource_key& key, const std::map<const resource_key*, std::uint64_t>& strings) {
        // Uses the id when present, else the string's offset flagged with the named bit;
        // strings.at throws if the key was never placed.
        return key.id ? *key.id : named | static_cast<std::uint32_t>(strings.at(&key));
    }

    // Counts as if every entry were numbered; entry() moves the named ones,
    // which come first as the items are sorted.
    void directory(std::uint64_t at, std::size_t entries) {
        counts_[at] = entries;
        store_u16(out_, at + 14, static_cast<std::uint32_t>(entries));
    }

    // Writes the entry at its index and recounts the header words at 12 (named) and 14 (numbered)
    // on every call. Example: a directory of 3 entries with one named entry ends with 1 and 2.
    void entry(std::uint64_t directory_at, std::size_t index, std::uint32_t key, std::uint64_t target) {
        store_u32(out_, directory_at + 16 + 8 * index, key);
        store_u32(out_, directory_at + 20 + 8 * index, static_cast<std::uint32_t>(target));
        if (key & named)
            ++named_[directory_at];
        const std::size_t total = counts_[directory_at];
        store_u16(out_, directory_at + 12, static_cast<std::uint32_t>(named_[directory_at]));
        store_u16(out_, directory_at + 14, static_cast<std::uint32_t>(total - named_[directory_at]));
    }

    // Refers to the caller's vector, so the layout must not outlive it.
    const std::vector<resource_item>& items_;
    // Per type: its first item and, per name, the name's first item and its
    // number of languages.
    std::vector<std::pair<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>>> types_;
    std::string out_;
    // Per directory offset: its total number of entries, and the named entries written so far.
    std::map<std::uint64_t, std::size_t> counts_, named_;
};

// Null when the image has no sections.
const pe_section* last_section(const pe_image& image) {
    return image.sections.empty() ? nullptr : &image.sections.back();
}

// Where the new section goes: in place of the resource section when that is
// the image's last, else after the last section, with a new section header.
struct placement {
    // header is the file offset of the section header to write, address is the section's RVA,
    // raw_pointer is the file offset of its data, and old_raw_size is the raw size of the section
    // being replaced, zero when one is added.
    std::uint64_t header = 0;
    std::uint32_t address = 0, raw_pointer = 0, old_raw_size = 0;
    bool added = false;
};

// Everything from the chosen section's start is overwritten. So an existing resource section must
// be the last section, begin with the resources, and share its range with no other directory
// except the certificate table.
placement place_section(const std::string& bytes, const pe_image& image) {
    const pe_section* last = last_section(image);
    if (!last)
        throw pe_format_error("it has no sections");
    const std::optional<pe_directory> resources = image.directory(pe_directories::resources);
    if (resources && image.section_at(resources->address) != last)
        throw pe_format_error("its resource section is not its last section");
    // Every earlier section must end, in memory (the larger of its virtual and raw size) and in
    // the file, no later than the last one starts.
    for (std::size_t i = 0; i + 1 < image.sections.size(); ++i) {
        const pe_section& s = image.sections[i];
        if (std::uint64_t(s.virtual_address) + std::max(s.virtual_size, s.raw_size) > last->virtual_address ||
            (s.raw_size > 0 && std::uint64_t(s.raw_pointer) + s.raw_size > last->raw_pointer))
            throw pe_format_error("its sections are not in address order");
    }
    if (resources) {
        if (resources->address != last->virtual_address)
            throw pe_format_error("its resource section holds more than its resources");
        for (unsigned i = 0; i < image.directories.size(); ++i) {
            if (i != pe_directories::resources && i != pe_directories::certificates && image.directory(i) &&
                image.directories[i].address >= last->virtual_address)
                throw pe_format_error("its resource section holds data another directory points at");
        }
        return {last->header_offset, last->virtual_address, last->raw_pointer, last->raw_size, false};
    }
    // A new header goes right after the existing table. It must end before the headers' end and
    // before the first raw data, and its slot must hold only zero bytes in the file.
    const std::uint64_t header = image.section_table + section_header_size * image.sections.size();
    std::uint64_t first_raw = image.size_of_headers;
    for (const pe_section& s : image.sections) {
        if (s.raw_size > 0)
            first_raw = std::min<std::uint64_t>(first_raw, s.raw_pointer);
    }
    // At most 95 existing sections, so the result holds at most 96.
    if (header + section_header_size > first_raw || image.sections.size() >= 96)
        throw pe_format_error("its headers have no room for another section");
    if (std::string(bytes, header, section_header_size).find_first_not_of('\0') != std::string::npos)
        throw pe_format_error("its headers have no room for another section");
    // The new section starts after the last one's larger extent, aligned. Example: a last section
    // at 0x3000 with 0x1234 virtual and 0x1400 raw bytes, under 0x1000 alignment, gives 0x5000.
    const std::uint64_t address =
        align_up(std::uint64_t(last->virtual_address) + std::max(last->virtual_size, last->raw_size),
                 image.section_alignment);
    // Its RVA must fit in 32 bits, and its file offset must stay below 2^31.
    if (address > 0xFFFFFFFF || align_up(image.image_end(), image.file_alignment) > 0x7FFFFFFF)
        throw pe_format_error("its resources would lie past the end of the address space");
    return {header, static_cast<std::uint32_t>(address),
            static_cast<std::uint32_t>(align_up(image.image_end(), image.file_alignment)), 0, true};
}

}  // namespace

std::string resource_section_bytes(std::vector<resource_item> items, std::uint32_t rva) {
    // Sorting puts the items in the order tree_layout needs: named entries first within each
    // directory, and each group adjacent.
    std::sort(items.begin(), items.end(), item_order);
    // Under a strict order, a sorted neighbour that is not strictly less has the same key.
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!item_order(items[i - 1], items[i]))
            throw std::invalid_argument("two resources of the same type, name and language");
    }
    return tree_layout(items).bytes(rva);
}

rebuilt_image with_resources(const std::string& bytes, const std::vector<resource_item>& items) {
    memory_source source(bytes);
    const std::optional<pe_image> image = read_pe_image(byte_window(source));
    if (!image || !image->known_magic())
        throw pe_format_error("it is no PE image");
    if (image->directories.size() <= pe_directories::resources)
        throw pe_format_error("its headers have no resource directory entry");
    if (image->directory(pe_directories::certificates))
        throw pe_format_error("it is signed, and its signature would not cover the new resources");
    if (!power_of_two(image->file_alignment) || image->file_alignment > 0x10000 ||
        !power_of_two(image->section_alignment) || image->section_alignment < image->file_alignment)
        throw pe_format_error("its alignments are none the loader takes");
    const placement place = place_section(bytes, *image);
    // raw_pointer must lie within the file. Everything from raw_pointer onward is discarded,
    // including the old resource data and any bytes appended past it.
    if (place.raw_pointer > bytes.size())
        throw pe_format_error("its sections are cut short");

    // Built only after placement, because the data entries need the section's RVA.
    const std::string section = resource_section_bytes(items, place.address);
    const std::uint64_t raw_size = align_up(section.size(), image->file_alignment);
    // Checked again now that the size is known: the section's aligned virtual end must fit in 32
    // bits, and its file end must stay under 2^31.
    if (align_up(std::uint64_t(place.address) + section.size(), image->section_alignment) > 0xFFFFFFFF ||
        place.raw_pointer + raw_size > 0x7FFFFFFF)
        throw pe_format_error("its resources would lie past the end of the address space");
    rebuilt_image out;
    // The output ends exactly at the new section's raw size, which is padded with zeros to file
    // alignment.
    out.bytes = bytes.substr(0, place.raw_pointer);
    out.bytes.resize(place.raw_pointer, '\0');
    out.bytes += section;
    out.bytes.resize(place.raw_pointer + raw_size, '\0');

    // Section header words: virtual size at 8, RVA at 12, raw size at 16, raw pointer at 20 and
    // characteristics at 36; the relocation and line-number fields stay zero.
    std::string header(section_header_size, '\0');
    header.replace(0, 5, ".rsrc");
    store_u32(header, 8, static_cast<std::uint32_t>(section.size()));
    store_u32(header, 12, place.address);
    store_u32(header, 16, static_cast<std::uint32_t>(raw_size));
    store_u32(header, 20, place.raw_pointer);
    store_u32(header, 36, initialized_readable);
    out.bytes.replace(place.header, section_header_size, header);
    // NumberOfSections lies 6 bytes past the PE signature, after the signature and machine fields.
    if (place.added)
        store_u16(out.bytes, image->signature_offset + 6, static_cast<std::uint32_t>(image->sections.size() + 1));

    // SizeOfImage ends at the new section, which is the image's last, rounded up to section
    // alignment.
    store_u32(out.bytes, image->size_of_image_field(),
              static_cast<std::uint32_t>(align_up(place.address + section.size(), image->section_alignment)));
    // A replaced section's raw size is swapped for the new one, while an added section simply adds
    // its raw size.
    store_u32(out.bytes, image->size_of_initialized_data_field(),
              static_cast<std::uint32_t>(image->size_of_initialized_data - place.old_raw_size + raw_size));
    store_u32(out.bytes, image->directory_field(pe_directories::resources), place.address);
    store_u32(out.bytes, image->directory_field(pe_directories::resources) + 4,
              static_cast<std::uint32_t>(section.size()));

    // The field is zeroed before summing so that the old checksum does not enter the new one.
    out.checksum_field = image->checksum_field();
    store_u32(out.bytes, out.checksum_field, 0);
    pe_checksum sum;
    sum.add(out.bytes.data(), out.bytes.size());
    store_u32(out.bytes, out.checksum_field, sum.value());
    return out;
}

rebuilt_image launcher_with_face(const std::string& launcher, const std::string& manifest,
                                 const program_face& face) {
    memory_source source(launcher);
    const byte_window file(source);
    const std::optional<pe_image> image = read_pe_image(file);
    if (!image)
        throw pe_format_error("it is no PE image");
    std::vector<resource_item> items;
    std::uint16_t manifest_language = 0;
    // Every launcher manifest named 1 is dropped, keeping its language for the replacement. When
    // there are several, the last one's language is kept, and 0 when there are none.
    for (const resource_entry& entry : read_resource_tree(file, *image).entries) {
        if (entry.type.is(resource_types::manifest) && entry.name.is(1)) {
            manifest_language = entry.language;
            continue;
        }
        // When the face brings an icon, both icon types are dropped, so the face's group and
        // images replace all of them.
        if (face.icon && (entry.type.is(resource_types::icon) || entry.type.is(resource_types::group_icon)))
            continue;
        if (face.version && entry.type.is(resource_types::version))
            continue;
        // Every other resource is copied with its own key, language and codepage.
        items.push_back({entry.type, entry.name, entry.language,
                         read_resource(file, *image, entry, largest_resource_section, "resource").data,
                         entry.codepage});
    }
    items.push_back({resource_key::number(resource_types::manifest), resource_key::number(1), manifest_language,
                     manifest, 0});
    if (face.icon) {
        items.push_back({resource_key::number(resource_types::group_icon), resource_key::number(face.icon->name),
                         face.icon->language, face.icon->directory, 0});
        for (const icon_image& icon : face.icon->images)
            items.push_back({resource_key::number(resource_types::icon), resource_key::number(icon.id),
                             face.icon->language, icon.data, 0});
    }
    if (face.version) {
        items.push_back({resource_key::number(resource_types::version), resource_key::number(1),
                         face.version->language, face.version->data, 0});
    }
    // The duplicate keys that resource_section_bytes reports become a format error of the
    // launcher.
    try {
        return with_resources(launcher, items);
    } catch (const std::invalid_argument&) {
        throw pe_format_error("its resource tree holds two resources of the same type, name and language");
    }
}
