#ifndef SFX_MAIN_PE_IMAGE_H
#define SFX_MAIN_PE_IMAGE_H

// What the headers of a PE image say about the file that holds it: where the
// image's own bytes end, and where a code-signing tool put the certificate
// table. Read from the file's bytes alone; shared by the launcher, which must
// not trust anything inside that table, and the container tool.

#include <cstdint>
#include <istream>
#include <optional>

struct file_range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return offset + size; }
};

struct pe_headers {
    // The end of the headers or of the last section's raw data, whichever is
    // further.
    std::uint64_t image_end = 0;
    // Data directory entry 4, as stored: a file offset and a size, not a
    // virtual address. Empty when the image has no such entry or it is zero.
    std::optional<file_range> certificate_table;
};

// Reads the headers from the start of the stream. Empty when the stream does
// not begin with a PE image or its headers run past the end; the stream is
// left good either way, at an unspecified position.
std::optional<pe_headers> read_pe_headers(std::istream& in);

// The certificate table when it lies wholly inside a file of that length. The
// signature in it does not cover the table itself: bytes added inside the
// table leave the signature valid.
std::optional<file_range> certificate_table_within(const std::optional<pe_headers>& headers,
                                                   std::uint64_t file_length);

#endif
