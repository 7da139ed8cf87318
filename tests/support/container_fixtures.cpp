/*
 * Builds test inputs byte by byte. container_builder keeps a payload (image plus item data) and a
 * list of catalogue elements. build() appends the catalogue, then a trailer pointing at where the
 * catalogue starts. The PE helpers write a minimal PE32 image, optionally with a manifest
 * resource, and add, grow or read a certificate table. They do this by patching little-endian
 * fields at fixed header offsets through put and get.
 */
#include "support/container_fixtures.h"

#include <cstdint>

#include "catalogue_writer.h"
#include "support/scratch_dir.h"

namespace {

// Writes value little-endian: put(image, 0x46, 0x14C, 2) stores 4C 01. Nothing is checked, so
// offset + bytes must already lie inside the string.
void put(std::string& image, std::size_t offset, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Bytes are read from the highest offset down, which undoes put. at() throws std::out_of_range if
// the field runs past the end.
std::uint64_t get(const std::string& image, std::size_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(image.at(offset + i));
    return value;
}

// Data directory entry 4 of a PE32 image: a file offset and a size.
std::size_t certificate_entry(const std::string& image) {
    // Adds e_lfanew, 4 signature bytes, the 20-byte file header and 96 bytes of PE32 optional
    // header before the directories, then 4 entries of 8 bytes. For minimal_pe_image this is 0x40
    // + 24 + 96 + 32 = 0xD8.
    return get(image, 0x3C, 4) + 24 + 96 + 4 * 8;
}

}  // namespace

container_builder::container_builder(std::string image) : bytes_(std::move(image)) {}

container_builder& container_builder::directory(const std::wstring& path) {
    // The offset is the current payload end even though no data follows, so the next item shares
    // the same offset.
    return element({path, static_cast<int>(bytes_.size()), 'd', 0});
}

container_builder& container_builder::file(const std::wstring& path, const std::string& data) {
    // The offset is taken before the data is appended. With the default 100-byte image, file(L"x",
    // "abc") gets offset 100 and size 3, and the payload grows to 103.
    element({path, static_cast<int>(bytes_.size()), 'f', static_cast<int>(data.size())});
    bytes_ += data;
    return *this;
}

container_builder& container_builder::element(const SFXElement& element) {
    elements_.push_back(element);
    return *this;
}

std::string container_builder::build(const std::string& tail) const {
    // The trailer's offset is the payload size, which is exactly where write_catalogue's text
    // begins. tail comes after the trailer.
    return bytes_ + write_catalogue(elements_) +
           trailer_bytes(static_cast<std::uint32_t>(bytes_.size())) + tail;
}

std::string trailer_bytes(std::uint32_t catalogue_offset) {
    return write_trailer(catalogue_offset);
}

std::string file_bytes(const std::string& path) {
    return read_file(path);
}

std::string minimal_pe_image() {
    // Headers fill the first 0x200 bytes and the single section's raw data fills the second 0x200,
    // matching the file alignment set below.
    std::string image(1024, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put(image, 0x3C, 0x40, 4);                 // e_lfanew
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put(image, 0x44, 0x14C, 2);                // i386
    put(image, 0x46, 1, 2);                    // one section
    put(image, 0x54, 224, 2);                  // size of the optional header
    put(image, 0x56, 0x0102, 2);               // executable, 32-bit
    const std::size_t optional = 0x58;
    put(image, optional, 0x10B, 2);            // PE32
    put(image, optional + 4, 0x200, 4);        // size of code
    put(image, optional + 16, 0x1000, 4);      // entry point
    put(image, optional + 20, 0x1000, 4);      // base of code
    put(image, optional + 24, 0x1000, 4);      // base of data
    put(image, optional + 28, 0x400000, 4);    // image base
    put(image, optional + 32, 0x1000, 4);      // section alignment
    put(image, optional + 36, 0x200, 4);       // file alignment
    put(image, optional + 40, 4, 2);           // operating system version
    put(image, optional + 48, 4, 2);           // subsystem version
    put(image, optional + 56, 0x2000, 4);      // size of image
    put(image, optional + 60, 0x200, 4);       // size of headers
    put(image, optional + 68, 2, 2);           // GUI subsystem
    put(image, optional + 72, 0x100000, 4);    // stack and heap reserve and commit
    put(image, optional + 76, 0x1000, 4);
    put(image, optional + 80, 0x100000, 4);
    put(image, optional + 84, 0x1000, 4);
    put(image, optional + 92, 16, 4);          // data directories
    // The section table follows the 224-byte optional header: 0x58 + 224 = 0x138.
    const std::size_t section = optional + 224;
    image.replace(section, 5, ".text");
    put(image, section + 8, 0x200, 4);         // virtual size
    put(image, section + 12, 0x1000, 4);       // virtual address
    put(image, section + 16, 0x200, 4);        // size of raw data
    put(image, section + 20, 0x200, 4);        // pointer to raw data
    put(image, section + 36, 0x60000020, 4);   // code, execute, read
    // The section's only code sits at its raw pointer, 0x200.
    image[0x200] = '\xC3';                     // ret
    return image;
}

std::string pe_image_with_manifest(const std::string& manifest) {
    std::string image = minimal_pe_image();
    const std::size_t optional = 0x58;
    // The second section header sits 40 bytes after the first, at 0x160, inside the zeroed header
    // area.
    const std::size_t section = optional + 224 + 40;
    constexpr std::uint32_t address = 0x2000;
    constexpr std::size_t text = 0x58;  // the manifest's place in the section
    // Rounded up to the file alignment: a 100-byte manifest gives 0x58 + 100 = 188, so 0x200.
    const std::size_t raw_size = (text + manifest.size() + 0x1FF) / 0x200 * 0x200;

    put(image, 0x46, 2, 2);                                           // two sections
    // Size of image is the section's address plus its size rounded to the section alignment, e.g.
    // 0x2000 + 0x1000 = 0x3000.
    put(image, optional + 56, address + (raw_size + 0xFFF) / 0x1000 * 0x1000, 4);  // size of image
    put(image, optional + 96 + 8 * 2, address, 4);                    // resource directory
    put(image, optional + 96 + 8 * 2 + 4, text + manifest.size(), 4);
    image.replace(section, 5, ".rsrc");
    put(image, section + 8, raw_size, 4);
    put(image, section + 12, address, 4);
    put(image, section + 16, raw_size, 4);
    // The resource bytes are appended at the current end of the image, byte 1024.
    put(image, section + 20, image.size(), 4);
    put(image, section + 36, 0x40000040, 4);                          // initialised data, read

    // Type 24 (RT_MANIFEST), name 1, language 0x409: three one-entry
    // directories, the data entry, then the manifest itself.
    std::string resources(raw_size, '\0');
    // A set high bit marks an entry's offset as pointing to a subdirectory rather than a data
    // entry.
    const std::uint32_t subdirectory = 0x80000000;
    // Each directory has a 16-byte header with its id-entry count at +14, followed by 8-byte
    // entries. The chain runs root 0 to 0x18 (type 24), to 0x30 (name 1), to the data entry at
    // 0x48 (language 0x409), which has no high bit.
    put(resources, 0x0E, 1, 2);
    put(resources, 0x10, 24, 4);
    put(resources, 0x14, subdirectory | 0x18, 4);
    put(resources, 0x18 + 0x0E, 1, 2);
    put(resources, 0x28, 1, 4);
    put(resources, 0x2C, subdirectory | 0x30, 4);
    put(resources, 0x30 + 0x0E, 1, 2);
    put(resources, 0x40, 0x409, 4);
    put(resources, 0x44, 0x48, 4);
    put(resources, 0x48, address + text, 4);
    put(resources, 0x4C, manifest.size(), 4);
    // The manifest starts at 0x58, right after the 16-byte data entry at 0x48, which is why text
    // is 0x58.
    resources.replace(text, manifest.size(), manifest);
    return image + resources;
}

std::string nested_manifest(std::size_t depth) {
    // nested_manifest(2) puts <a><a></a></a> inside the root element.
    std::string text = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</assembly>";
}

std::string with_certificate_table(std::string image, const std::string& certificate) {
    // Pads the image to a multiple of 8, as the table must be 8-aligned: 1024 gets none, 1030 gets
    // 2.
    image.append((8 - image.size() % 8) % 8, '\0');
    std::string entry(8, '\0');
    entry += certificate;
    entry.append((8 - entry.size() % 8) % 8, '\0');
    // dwLength counts the 8-byte header and the padding: a 5-byte certificate gives 13, padded to
    // 16.
    put(entry, 0, entry.size(), 4);      // dwLength
    put(entry, 4, 0x0200, 2);            // revision 2.0
    put(entry, 6, 2, 2);                 // PKCS #7 signed data
    const std::size_t at = certificate_entry(image);
    // The table starts at the padded end of the image, which is exactly where entry is appended.
    put(image, at, image.size(), 4);
    put(image, at + 4, entry.size(), 4);
    return image + entry;
}

std::string grow_certificate_table(std::string signed_file, std::size_t table_end) {
    const std::size_t at = certificate_entry(signed_file);
    const std::uint64_t offset = get(signed_file, at, 4);
    // Padding is counted from the table's start, so the grown table keeps a length that is a
    // multiple of 8.
    signed_file.append((8 - (signed_file.size() - offset) % 8) % 8, '\0');
    // grown counts every byte behind the old table end, padding included. The same amount is added
    // to the directory size and to the first entry's dwLength.
    const std::uint64_t grown = signed_file.size() - table_end;
    put(signed_file, at + 4, get(signed_file, at + 4, 4) + grown, 4);
    put(signed_file, offset, get(signed_file, offset, 4) + grown, 4);
    return signed_file;
}

std::string certificate_table_of(const std::string& image) {
    const std::size_t at = certificate_entry(image);
    // Offset and size both come from data directory entry 4, so the result is whatever span it
    // names.
    return image.substr(get(image, at, 4), get(image, at + 4, 4));
}
