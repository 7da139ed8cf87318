#ifndef SFXPACK_PE_CHECKSUM_H
#define SFXPACK_PE_CHECKSUM_H

#include <cstddef>
#include <cstdint>

// The PE image checksum, as Windows' MapFileAndCheckSum computes it over a
// whole file: the 16-bit little-endian words summed with end-around carry,
// then the file's length added. The bytes of the CheckSum field itself must
// be given as zeros. Fed in pieces of any length, in order; the 64-bit sum
// holds far more than the format's 2 GiB.
class pe_checksum {
public:
    void add(const char* data, std::size_t size);
    std::uint32_t value() const;

private:
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
};

#endif
