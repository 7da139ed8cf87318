#ifndef SFX_TESTS_CONTAINER_FIXTURES_H
#define SFX_TESTS_CONTAINER_FIXTURES_H

// Builds containers byte by byte, including ones no packer would write.

#include <list>
#include <string>

#include "main/container.h"

class container_builder {
public:
    explicit container_builder(std::string image = std::string(100, 'I'));

    // An item whose data begins at the current end of the payload.
    container_builder& directory(const std::wstring& path);
    container_builder& file(const std::wstring& path, const std::string& data);
    // An element exactly as given; no data is added.
    container_builder& element(const SFXElement& element);

    // The payload's bytes so far (image and item data).
    const std::string& payload() const { return bytes_; }
    const std::list<SFXElement>& elements() const { return elements_; }

    // Image, data, catalogue, trailer, then the tail.
    std::string build(const std::string& tail = "") const;

private:
    std::string bytes_;
    std::list<SFXElement> elements_;
};

// The 28 signature bytes, then the offset as four little-endian bytes.
std::string trailer_bytes(std::uint32_t catalogue_offset);

// The bytes of a program file of this machine.
std::string file_bytes(const std::string& path);

// A PE32 GUI image of headers and one 512-byte section: 1024 bytes that a
// code-signing tool accepts.
std::string minimal_pe_image();

// minimal_pe_image with a second section, .rsrc, that holds one resource:
// the application manifest (RT_MANIFEST 1, language 0x409) with this text.
std::string pe_image_with_manifest(const std::string& manifest);

// A manifest whose root holds elements nested depth deep: what a recursive
// reader cannot take.
std::string nested_manifest(std::size_t depth);

// What a code-signing tool does to a PE file, the signature aside: zero
// padding to 8 bytes, then a certificate table of one entry around the given
// bytes (padded to 8 in turn), and data directory entry 4 pointing at it.
std::string with_certificate_table(std::string image, const std::string& certificate);

// What anyone can do to a signed file without breaking its signature: the
// file's bytes from table_end on (appended behind its certificate table, which
// ended there) become part of the table, and the table's size in the data
// directory and its first entry's length (dwLength) grow to match.
std::string grow_certificate_table(std::string signed_file, std::size_t table_end);

// The certificate table a PE32 image's data directory points at.
std::string certificate_table_of(const std::string& image);

#endif
