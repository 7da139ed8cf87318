#include "main/pe_image.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Little-endian fields at absolute offsets. A read past the end of the stream
// spoils the whole answer, and leaves the stream usable for its owner.
class field_reader {
public:
    explicit field_reader(std::istream& in) : in_(in) {}

    bool good() const { return ok_; }

    std::string bytes(std::uint64_t offset, std::size_t count) {
        if (!ok_)
            return std::string();
        std::string out(count, '\0');
        if (count == 0)
            return out;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(&out[0], static_cast<std::streamsize>(count));
        if (!in_) {
            in_.clear();
            ok_ = false;
            return std::string();
        }
        return out;
    }

    std::uint64_t number(std::uint64_t offset, std::size_t size) {
        return little_endian(bytes(offset, size), 0, size);
    }

    static std::uint64_t little_endian(const std::string& raw, std::size_t at, std::size_t size) {
        if (raw.size() < at + size)
            return 0;
        std::uint64_t value = 0;
        for (std::size_t i = size; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(raw[at + i]);
        return value;
    }

private:
    std::istream& in_;
    bool ok_ = true;
};

constexpr std::uint64_t pe32_magic = 0x10B;
constexpr std::uint64_t pe32_plus_magic = 0x20B;
constexpr std::uint64_t certificate_entry = 4;
constexpr std::size_t section_header_size = 40;

// Data directory entry 4 of the optional header, where the image has one.
std::optional<file_range> certificate_table_entry(field_reader& r, std::uint64_t optional_header,
                                                  std::uint64_t optional_size) {
    const std::uint64_t magic = r.number(optional_header, 2);
    if (magic != pe32_magic && magic != pe32_plus_magic)
        return std::nullopt;
    const bool plus = magic == pe32_plus_magic;
    const std::uint64_t entry_count = r.number(optional_header + (plus ? 108 : 92), 4);
    const std::uint64_t entry = (plus ? 112 : 96) + 8 * certificate_entry;
    if (entry_count <= certificate_entry || entry + 8 > optional_size)
        return std::nullopt;
    const file_range table{r.number(optional_header + entry, 4), r.number(optional_header + entry + 4, 4)};
    if (!r.good() || table.size == 0)
        return std::nullopt;
    return table;
}

}  // namespace

std::optional<pe_headers> read_pe_headers(std::istream& in) {
    field_reader r(in);
    if (r.bytes(0, 2) != "MZ")
        return std::nullopt;
    const std::uint64_t pe = r.number(0x3C, 4);
    if (r.bytes(pe, 4) != std::string("PE\0\0", 4))
        return std::nullopt;
    const std::uint64_t section_count = r.number(pe + 6, 2);
    const std::uint64_t optional_size = r.number(pe + 20, 2);
    const std::uint64_t optional_header = pe + 24;

    pe_headers headers;
    // SizeOfHeaders sits at the same place in PE32 and PE32+ headers.
    headers.image_end = r.number(optional_header + 60, 4);
    const std::string sections =
        r.bytes(optional_header + optional_size, section_count * section_header_size);
    for (std::size_t at = 0; at + section_header_size <= sections.size(); at += section_header_size) {
        const std::uint64_t raw_size = field_reader::little_endian(sections, at + 16, 4);
        const std::uint64_t raw_pointer = field_reader::little_endian(sections, at + 20, 4);
        if (raw_size > 0)
            headers.image_end = std::max(headers.image_end, raw_pointer + raw_size);
    }
    if (!r.good())
        return std::nullopt;
    headers.certificate_table = certificate_table_entry(r, optional_header, optional_size);
    return headers;
}

std::optional<file_range> certificate_table_within(const std::optional<pe_headers>& headers,
                                                   std::uint64_t file_length) {
    if (!headers || !headers->certificate_table)
        return std::nullopt;
    const file_range& table = *headers->certificate_table;
    if (table.offset == 0 || table.end() > file_length)
        return std::nullopt;
    return table;
}
