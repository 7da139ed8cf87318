/*
 * Finds where an executable image's own bytes end inside a file, and whether a PE image's
 * certificate table lies within the file. image_end tries the PE reader first and then an ELF
 * header. For ELF it takes the furthest end among the header, the program and section header
 * tables, each segment's file bytes and each section that occupies file space. A pe_format_error
 * gives no answer.
 */
#include "image_extent.h"

#include <algorithm>
#include <string>

#include "image_file.h"
#include "main/pe_image.h"

namespace {

std::uint64_t word(const byte_window& r, std::uint64_t at, bool wide) {
    if (!wide)
        return r.u32(at, "ELF header");
    // A 64-bit field is read as two little-endian halves, low word first.
    return r.u32(at, "ELF header") | std::uint64_t(r.u32(at + 4, "ELF header")) << 32;
}

std::optional<std::uint64_t> elf_end(const byte_window& r) {
    const std::string ident = r.bytes(0, 6, "ELF header");
    // Byte 4 is the ELF class (1 for 32-bit, 2 for 64-bit) and byte 5 the data encoding, where 1
    // means little-endian; wide selects the 64-bit field offsets throughout.
    const bool wide = ident[4] == 2;
    if ((ident[4] != 1 && !wide) || ident[5] != 1)  // little-endian ELF32 or ELF64 only
        return std::nullopt;
    const std::uint64_t ph_offset = word(r, wide ? 0x20 : 0x1C, wide);
    const std::uint64_t sh_offset = word(r, wide ? 0x28 : 0x20, wide);
    const std::uint64_t sizes = wide ? 0x34 : 0x28;
    const std::uint64_t header_size = r.u16(sizes, "ELF header");
    const std::uint64_t ph_size = r.u16(sizes + 2, "ELF header"), ph_count = r.u16(sizes + 4, "ELF header");
    const std::uint64_t sh_size = r.u16(sizes + 6, "ELF header"), sh_count = r.u16(sizes + 8, "ELF header");

    // The tables' own extents count too; e.g. section headers at 0x3000, 10 entries of 64 bytes
    // each, end at 0x3280.
    std::uint64_t end = std::max({header_size, ph_offset + ph_size * ph_count, sh_offset + sh_size * sh_count});
    for (std::uint64_t i = 0; i < ph_count; ++i) {
        const std::uint64_t entry = ph_offset + ph_size * i;
        const std::uint64_t offset = word(r, entry + (wide ? 8 : 4), wide);
        const std::uint64_t file_size = word(r, entry + (wide ? 32 : 16), wide);
        end = std::max(end, offset + file_size);
    }
    constexpr std::uint64_t no_bits = 8;  // SHT_NOBITS: takes no room in the file
    for (std::uint64_t i = 0; i < sh_count; ++i) {
        const std::uint64_t entry = sh_offset + sh_size * i;
        if (r.u32(entry + 4, "ELF section header") == no_bits)
            continue;
        const std::uint64_t offset = word(r, entry + (wide ? 24 : 16), wide);
        const std::uint64_t size = word(r, entry + (wide ? 32 : 20), wide);
        end = std::max(end, offset + size);
    }
    return end;
}

}  // namespace

std::optional<std::uint64_t> image_end(const boost::filesystem::path& file) {
    const image_file image(file);
    try {
        if (const std::optional<pe_image> pe = read_pe_image(image.window()))
            return pe->image_end();
        if (image.window().fits(0, 4) && image.window().bytes(0, 4, "header") == "\x7f" "ELF")
            return elf_end(image.window());
    } catch (const pe_format_error&) {
    }
    return std::nullopt;
}

bool is_signed(const boost::filesystem::path& file) {
    image_file image(file);
    try {
        const std::optional<pe_image> pe = read_pe_image(image.window());
        if (!pe)
            return false;
        const std::optional<pe_directory> table = pe->directory(pe_directories::certificates);
        // A certificate table's address is a file offset, not a virtual address, so it is compared
        // directly with the file's size.
        return table && std::uint64_t(table->address) + table->size <= image.source().size();
    } catch (const pe_format_error&) {
        return false;
    }
}
