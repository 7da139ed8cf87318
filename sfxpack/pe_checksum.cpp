#include "pe_checksum.h"

#include <boost/endian/conversion.hpp>

// One's complement addition of 16-bit words is addition modulo 0xFFFF with
// the end-around carry, and 0x10000 is 1 modulo 0xFFFF: a 32-bit word read at
// an even offset adds the same as its two halves, and the carries can all be
// folded in at the end.
void pe_checksum::add(const char* data, std::size_t size) {
    const auto byte = [data](std::size_t i) -> std::uint64_t {
        return static_cast<unsigned char>(data[i]);
    };
    std::size_t i = 0;
    if (length_ % 2 == 1 && size > 0) {
        sum_ += byte(0) << 8;
        i = 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (; i + 4 <= size; i += 4)
        sum_ += boost::endian::load_little_u32(bytes + i);
    for (; i + 1 < size; i += 2)
        sum_ += byte(i) | byte(i + 1) << 8;
    if (i < size)
        sum_ += byte(i);
    length_ += size;
}

std::uint32_t pe_checksum::value() const {
    std::uint64_t sum = sum_;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length_);
}
