#include "pe_checksum.h"

void pe_checksum::add(const char* data, std::size_t size) {
    // One's complement addition is associative: the carries are folded in at
    // the end, and a byte's place in its word follows from the running length.
    const auto byte = [data](std::size_t i) -> std::uint64_t {
        return static_cast<unsigned char>(data[i]);
    };
    std::size_t i = 0;
    if (length_ % 2 == 1 && size > 0) {
        sum_ += byte(0) << 8;
        i = 1;
    }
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
