#ifndef SFXPACK_PE_MANIFEST_H
#define SFXPACK_PE_MANIFEST_H

// What sfxpack needs of a Windows program's image beyond its extent: its
// application manifest (the RT_MANIFEST resource Windows reads when it creates
// the process), and where its checksum and its certificate table's directory
// entry are kept (the fields a code signature leaves out of its digest).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "header_reader.h"

// The headers are there, but what they point at cannot be read.
class pe_format_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct pe_manifest {
    std::uint64_t offset = 0;  // of its first byte, from the start of the image
    std::string text;
};

struct pe_facts {
    std::uint64_t checksum_field = 0;  // offset of the optional header's CheckSum
    // Offset of data directory entry 4 (the certificate table), where the
    // image has one.
    std::optional<std::uint64_t> certificate_entry_field;
    std::optional<pe_manifest> manifest;  // resource 1 of type RT_MANIFEST, first language
};

// Empty when the bytes are no PE image at all (no MZ header or no PE
// signature where it points). Raises pe_format_error for a PE image whose
// resource directory or manifest cannot be read; without_manifest leaves the
// manifest empty and unread, so that only headers cut short raise.
enum class manifest_lookup { with_manifest, without_manifest };
std::optional<pe_facts> read_pe_facts(header_reader& image,
                                      manifest_lookup lookup = manifest_lookup::with_manifest);

#endif
