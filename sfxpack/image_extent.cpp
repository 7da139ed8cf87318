#include "image_extent.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "header_reader.h"
#include "main/pe_image.h"
#include "platform/platform.h"

namespace {

std::optional<std::uint64_t> elf_end(header_reader& r) {
    const std::string ident = r.text(0, 6);
    if (ident.size() < 6)
        return std::nullopt;
    const bool wide = ident[4] == 2;
    if ((ident[4] != 1 && !wide) || ident[5] != 1)  // little-endian ELF32 or ELF64 only
        return std::nullopt;
    const int word = wide ? 8 : 4;
    const std::uint64_t ph_offset = r.number(wide ? 0x20 : 0x1C, word);
    const std::uint64_t sh_offset = r.number(wide ? 0x28 : 0x20, word);
    const std::uint64_t sizes = wide ? 0x34 : 0x28;
    const std::uint64_t header_size = r.number(sizes, 2);
    const std::uint64_t ph_size = r.number(sizes + 2, 2), ph_count = r.number(sizes + 4, 2);
    const std::uint64_t sh_size = r.number(sizes + 6, 2), sh_count = r.number(sizes + 8, 2);

    std::uint64_t end = std::max({header_size, ph_offset + ph_size * ph_count,
                                  sh_offset + sh_size * sh_count});
    for (std::uint64_t i = 0; i < ph_count; ++i) {
        const std::uint64_t entry = ph_offset + ph_size * i;
        const std::uint64_t offset = r.number(entry + (wide ? 8 : 4), word);
        const std::uint64_t file_size = r.number(entry + (wide ? 32 : 16), word);
        end = std::max(end, offset + file_size);
    }
    constexpr std::uint64_t no_bits = 8;  // SHT_NOBITS: takes no room in the file
    for (std::uint64_t i = 0; i < sh_count; ++i) {
        const std::uint64_t entry = sh_offset + sh_size * i;
        if (r.number(entry + 4, 4) == no_bits)
            continue;
        const std::uint64_t offset = r.number(entry + (wide ? 24 : 16), word);
        const std::uint64_t size = r.number(entry + (wide ? 32 : 20), word);
        end = std::max(end, offset + size);
    }
    return r.good() ? std::optional<std::uint64_t>(end) : std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> image_end(const boost::filesystem::path& file) {
    std::ifstream in;
    platform::open_for_reading(in, file, std::ios::binary);
    if (const std::optional<pe_headers> pe = read_pe_headers(in))
        return pe->image_end;
    header_reader r(file);
    if (r.text(0, 4) == "\x7f" "ELF")
        return elf_end(r);
    return std::nullopt;
}

bool is_signed(const boost::filesystem::path& file) {
    std::ifstream in;
    platform::open_for_reading(in, file, std::ios::binary | std::ios::ate);
    const std::streamoff length = in.tellg();
    return in && length > 0 && certificate_table_within(read_pe_headers(in), std::uint64_t(length));
}
