/*
 * Parses a PE file's headers through byte_window into a pe_image. The pointer at 0x3C of the MZ
 * header locates the "PE\0\0" signature, and the 20-byte file header follows it, then the optional
 * header, the data directories and the section table. read_pe_image returns empty when either
 * signature is missing, and a cut-short header raises pe_format_error. The lookups on the result
 * (image_end, directory, section_at, file_offset) work only from the parsed section table and
 * directories. read_pe_headers turns a format error into an empty result for the launcher, and
 * certificate_table_within then bounds entry 4 by the file's length.
 */
#include "main/pe_image.h"

#include <algorithm>

namespace {

// Each section table entry is 40 bytes: the name at 0, virtual size at 8, virtual address at 12,
// raw size at 16, raw pointer at 20 and characteristics at 36.
constexpr std::uint64_t section_header_size = 40;

std::vector<pe_directory> read_directories(const byte_window& file, pe_image& image) {
    if (!image.known_magic())
        return {};
    // PE32+ has no BaseOfData field and has wider image base and stack and heap fields, so the
    // directory count sits at 108 instead of 92 and the entries start at 112 instead of 96.
    const bool plus = image.magic == 0x20B;
    const std::uint64_t count_field = image.optional_header + (plus ? 108 : 92);
    // Set here as a side effect, so directory_field depends on this having run.
    image.directories_offset = image.optional_header + (plus ? 112 : 96);
    // Entries must lie within the optional header size the file header states; an entry crossing
    // that end stops the loop, so a short optional header yields fewer entries than it counts.
    const std::uint64_t room = image.optional_header + image.optional_size;
    const std::uint64_t stated = file.u32(count_field, "optional header");
    std::vector<pe_directory> directories;
    // At most 16 entries are read whatever the count says; for PE32 with optional_size 224 the 16
    // entries end at 96 + 16 * 8 = 224, so all of them fit.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(stated, 16); ++i) {
        const std::uint64_t at = image.directories_offset + 8 * i;
        if (at + 8 > room)
            break;
        const std::string raw = file.bytes(at, 8, "data directory");
        directories.push_back({load_u32(raw, 0), load_u32(raw, 4)});
    }
    return directories;
}

}  // namespace

std::uint32_t pe_section::mapped_raw_size() const {
    // A zero virtual size means the raw size alone counts; otherwise raw 0x400 with virtual 0x1A0
    // maps only 0x1A0 bytes.
    return virtual_size != 0 ? std::min(raw_size, virtual_size) : raw_size;
}

std::uint64_t pe_image::image_end() const {
    std::uint64_t end = size_of_headers;
    // Sections with no raw data are skipped; with headers of 0x400 and one section at 0x400 of
    // 0x200 bytes, the end is 0x600.
    for (const pe_section& s : sections) {
        if (s.raw_size > 0)
            end = std::max(end, std::uint64_t(s.raw_pointer) + s.raw_size);
    }
    return end;
}

std::optional<pe_directory> pe_image::directory(unsigned index) const {
    // An index past the entries read, or an entry with a zero address or size, counts as absent.
    if (index >= directories.size() || directories[index].address == 0 || directories[index].size == 0)
        return std::nullopt;
    return directories[index];
}

const pe_section* pe_image::section_at(std::uint32_t rva) const {
    for (const pe_section& s : sections) {
        // The >= test comes first so that the subtraction cannot wrap, and bytes past the mapped
        // raw size are not matched.
        if (rva >= s.virtual_address && rva - s.virtual_address < s.mapped_raw_size())
            return &s;
    }
    return nullptr;
}

std::optional<std::uint64_t> pe_image::file_offset(std::uint64_t rva, std::uint64_t size) const {
    for (const pe_section& s : sections) {
        const std::uint64_t raw = s.mapped_raw_size();
        // The whole range must also fit: with virtual_address 0x1000, mapped 0x200, rva 0x11F0 and
        // size 0x20, only 0x10 bytes remain, so this section does not match.
        if (rva >= s.virtual_address && rva - s.virtual_address < raw &&
            size <= raw - (rva - s.virtual_address))
            return s.raw_pointer + (rva - s.virtual_address);
    }
    return std::nullopt;
}

std::optional<pe_image> read_pe_image(const byte_window& file) {
    // 0x40 bytes are needed so that the signature pointer at 0x3C can be read.
    if (!file.fits(0, 0x40) || file.bytes(0, 2, "MZ header") != "MZ")
        return std::nullopt;
    pe_image image;
    image.signature_offset = file.u32(0x3C, "MZ header");
    // 24 bytes is the 4-byte signature plus the 20-byte file header; the optional header starts
    // right after them.
    if (!file.fits(image.signature_offset, 24) ||
        file.bytes(image.signature_offset, 4, "PE header") != std::string("PE\0\0", 4))
        return std::nullopt;

    const std::string header = file.bytes(image.signature_offset + 4, 20, "file header");
    image.machine = static_cast<std::uint16_t>(load_u16(header, 0));
    const std::uint32_t section_count = load_u16(header, 2);
    image.optional_size = static_cast<std::uint16_t>(load_u16(header, 16));
    image.characteristics = static_cast<std::uint16_t>(load_u16(header, 18));
    image.optional_header = image.signature_offset + 24;

    // The fields up to the checksum and DLL characteristics sit at the same
    // places in PE32 and PE32+.
    const std::string optional = file.bytes(image.optional_header, 72, "optional header");
    image.magic = static_cast<std::uint16_t>(load_u16(optional, 0));
    image.size_of_initialized_data = load_u32(optional, 8);
    image.section_alignment = load_u32(optional, 32);
    image.file_alignment = load_u32(optional, 36);
    image.size_of_image = load_u32(optional, 56);
    image.size_of_headers = load_u32(optional, 60);
    image.checksum = load_u32(optional, 64);
    image.dll_characteristics = static_cast<std::uint16_t>(load_u16(optional, 70));
    image.directories = read_directories(file, image);

    // The table follows the optional header by its stated size, not by the size the magic implies.
    image.section_table = image.optional_header + image.optional_size;
    const std::string table =
        file.bytes(image.section_table, section_count * section_header_size, "section table");
    for (std::size_t at = 0; at < table.size(); at += section_header_size) {
        pe_section s;
        s.name = table.substr(at, 8);
        // The name is cut at its first zero byte; an 8-byte name with no zero keeps all eight.
        s.name.erase(std::find(s.name.begin(), s.name.end(), '\0'), s.name.end());
        s.virtual_size = load_u32(table, at + 8);
        s.virtual_address = load_u32(table, at + 12);
        s.raw_size = load_u32(table, at + 16);
        s.raw_pointer = load_u32(table, at + 20);
        s.characteristics = load_u32(table, at + 36);
        s.header_offset = image.section_table + at;
        image.sections.push_back(std::move(s));
    }
    return image;
}

std::optional<pe_headers> read_pe_headers(std::istream& in) {
    stream_source source(in);
    try {
        const std::optional<pe_image> image = read_pe_image(byte_window(source));
        if (!image)
            return std::nullopt;
        pe_headers headers;
        headers.image_end = image->image_end();
        // Entry 4's address is a file offset, so it is copied as it is stored, with no rva
        // translation.
        if (const std::optional<pe_directory> table = image->directory(pe_directories::certificates))
            headers.certificate_table = file_range{table->address, table->size};
        return headers;
    } catch (const pe_format_error&) {
        return std::nullopt;
    }
}

std::optional<file_range> certificate_table_within(const std::optional<pe_headers>& headers,
                                                   std::uint64_t file_length) {
    if (!headers || !headers->certificate_table)
        return std::nullopt;
    const file_range& table = *headers->certificate_table;
    // A zero offset or a table running past the file is refused: offset 0x5000 with size 0x800
    // ends at 0x5800, past a length of 0x5600, so the result is empty.
    if (table.offset == 0 || table.end() > file_length)
        return std::nullopt;
    return table;
}
