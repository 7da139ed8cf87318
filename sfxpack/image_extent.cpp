#include "image_extent.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

// Little-endian fields read at absolute offsets; a read past the end of the
// file makes the whole answer unknown.
class header_reader {
public:
    explicit header_reader(const boost::filesystem::path& file) {
        platform::open_for_reading(in_, file, std::ios::binary);
    }

    bool good() const { return ok_ && in_.is_open(); }

    std::uint64_t number(std::uint64_t offset, int bytes) {
        unsigned char raw[8] = {};
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(raw), bytes);
        if (!in_) {
            ok_ = false;
            in_.clear();
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | raw[i];
        return value;
    }

    std::string text(std::uint64_t offset, int bytes) {
        std::string out(static_cast<std::size_t>(bytes), '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(&out[0], bytes);
        if (!in_) {
            in_.clear();
            return {};
        }
        return out;
    }

private:
    std::ifstream in_;
    bool ok_ = true;
};

std::optional<std::uint64_t> pe_end(header_reader& r) {
    const std::uint64_t pe = r.number(0x3C, 4);
    if (r.text(pe, 4) != std::string("PE\0\0", 4))
        return std::nullopt;
    const std::uint64_t sections = r.number(pe + 6, 2);
    const std::uint64_t optional_size = r.number(pe + 20, 2);
    const std::uint64_t optional_header = pe + 24;
    // SizeOfHeaders sits at the same place in PE32 and PE32+ headers.
    std::uint64_t end = r.number(optional_header + 60, 4);
    const std::uint64_t table = optional_header + optional_size;
    for (std::uint64_t i = 0; i < sections; ++i) {
        const std::uint64_t raw_size = r.number(table + 40 * i + 16, 4);
        const std::uint64_t raw_pointer = r.number(table + 40 * i + 20, 4);
        if (raw_size > 0)
            end = std::max(end, raw_pointer + raw_size);
    }
    return r.good() ? std::optional<std::uint64_t>(end) : std::nullopt;
}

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
    header_reader r(file);
    const std::string magic = r.text(0, 4);
    if (magic.compare(0, 2, "MZ") == 0)
        return pe_end(r);
    if (magic == "\x7f" "ELF")
        return elf_end(r);
    return std::nullopt;
}
