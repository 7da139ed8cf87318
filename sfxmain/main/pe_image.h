#ifndef SFX_MAIN_PE_IMAGE_H
#define SFX_MAIN_PE_IMAGE_H

// A PE image as its headers describe it: the file and optional header fields
// this project reads or rewrites, the data directories and the section table.
// Read through byte_window, so every field is bounded by the file; shared by
// the launcher, which reads only where its own bytes end and where the
// certificate table lies, and the container tool, which also reads and
// rebuilds resources on it.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "main/byte_window.h"

struct file_range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return offset + size; }
};

struct pe_section {
    std::string name;  // up to 8 bytes, trailing zeros removed
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_pointer = 0;
    std::uint32_t characteristics = 0;
    std::uint64_t header_offset = 0;  // of its entry in the section table

    // The bytes the loader maps from the file.
    std::uint32_t mapped_raw_size() const;
};

struct pe_directory {
    std::uint32_t address = 0;  // a relative virtual address, or a file offset for the certificate table
    std::uint32_t size = 0;
};

namespace pe_directories {
constexpr unsigned resources = 2;
constexpr unsigned certificates = 4;
constexpr unsigned base_relocations = 5;
}  // namespace pe_directories

struct pe_image {
    std::uint64_t signature_offset = 0;  // "PE\0\0"
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint64_t optional_header = 0;  // its offset
    std::uint16_t optional_size = 0;
    std::uint16_t magic = 0;  // 0x10B PE32, 0x20B PE32+, else unknown
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::uint32_t size_of_image = 0;
    std::uint32_t size_of_headers = 0;
    std::uint32_t size_of_initialized_data = 0;
    std::uint32_t checksum = 0;
    std::uint16_t dll_characteristics = 0;
    std::uint64_t directories_offset = 0;
    // The entries the optional header both counts and has room for; none when
    // its magic is unknown.
    std::vector<pe_directory> directories;
    std::uint64_t section_table = 0;
    std::vector<pe_section> sections;

    bool known_magic() const { return magic == 0x10B || magic == 0x20B; }

    // Offsets of fields the tool rewrites; the same in PE32 and PE32+.
    std::uint64_t checksum_field() const { return optional_header + 64; }
    std::uint64_t size_of_image_field() const { return optional_header + 56; }
    std::uint64_t size_of_initialized_data_field() const { return optional_header + 8; }
    std::uint64_t directory_field(unsigned index) const { return directories_offset + 8 * index; }

    // The end of the headers or of the last section's raw data, whichever is
    // further: where the image's own bytes end in its file.
    std::uint64_t image_end() const;

    // A data directory that is present and not empty.
    std::optional<pe_directory> directory(unsigned index) const;

    // The section whose mapped raw data holds the address.
    const pe_section* section_at(std::uint32_t rva) const;

    // The file offset of size bytes at a relative virtual address, when all of
    // them lie in one section's raw data.
    std::optional<std::uint64_t> file_offset(std::uint64_t rva, std::uint64_t size) const;
};

// Empty when the file does not begin with a PE image (no MZ header, or no PE
// signature where it points). Raises pe_format_error when the headers of one
// that does are cut short.
std::optional<pe_image> read_pe_image(const byte_window& file);

// What the launcher needs of its own file: where the image's bytes end, and
// where a code-signing tool put the certificate table.
struct pe_headers {
    std::uint64_t image_end = 0;
    // Data directory entry 4, as stored: a file offset and a size. Empty when
    // the image has no such entry or it is zero.
    std::optional<file_range> certificate_table;
};

// Reads the headers from the stream. Empty when the stream does not begin with
// a PE image or its headers run past the end; the stream is left good either
// way, at an unspecified position.
std::optional<pe_headers> read_pe_headers(std::istream& in);

// The certificate table when it lies wholly inside a file of that length. The
// signature in it does not cover the table itself: bytes added inside the
// table leave the signature valid.
std::optional<file_range> certificate_table_within(const std::optional<pe_headers>& headers,
                                                   std::uint64_t file_length);

#endif
