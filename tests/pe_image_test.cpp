/*
 * Tests the PE header readers on minimal_pe_image and on copies of it patched byte by byte. The
 * first test feeds a stream to read_pe_headers and passes the result, with the file's size, to
 * certificate_table_within, so missing headers or a table that does not fit give no range. The
 * second reads a full pe_image through a byte_window over a memory_source and checks its sections,
 * directories and address translation. It also checks which cut or bent images are read as no PE
 * and which are refused outright with a pe_format_error.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "main/pe_image.h"
#include "support/container_fixtures.h"

namespace {

// Stores value little-endian in its low bytes; for example, put(s, o, 0x20B, 2) writes 0x0B at o
// and 0x02 at o + 1.
void put(std::string& image, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::size_t optional_header = 0x58;  // in minimal_pe_image

}  // namespace

TEST(PeImage, FindsTheImagesEndAndItsCertificateTable) {
    const std::string image = minimal_pe_image();
    const std::string signed_image = with_certificate_table(image, std::string(100, 'S'));
    std::string pe32_plus = signed_image;
    // The magic 0x20B marks the image as PE32+. Its directory count then sits at +108 instead of
    // +92, and its directories start at +112, so the certificate entry, the fifth of 8 bytes each,
    // is at +112+32.
    put(pe32_plus, optional_header, 0x20B, 2);
    put(pe32_plus, optional_header + 108, 16, 4);  // its data directories begin 16 bytes later
    put(pe32_plus, optional_header + 112 + 32, 1024, 4);
    put(pe32_plus, optional_header + 112 + 36, 112, 4);
    // With only 4 data directories counted, entries 0 to 3 exist and the certificate entry at
    // index 4 is not read.
    std::string four_entries = signed_image;
    put(four_entries, optional_header + 92, 4, 4);
    std::string past_the_end = signed_image;
    // Enlarges the signed table's size by 8 bytes, from 112 to 120, so the table no longer fits
    // within the file.
    put(past_the_end, optional_header + 96 + 36, 120, 4);

    struct row {
        const char* name;
        std::string bytes;
        bool pe;
        std::uint64_t table_offset, table_size;  // 0, 0: no table inside the file
    };
    const std::vector<row> rows = {
        {"unsigned", image, true, 0, 0},
        {"signed", signed_image, true, 1024, 112},
        {"signed PE32+", pe32_plus, true, 1024, 112},
        {"no entry 4 among the data directories", four_entries, true, 0, 0},
        {"a table reaching past the end", past_the_end, true, 0, 0},
        {"headers cut short", image.substr(0, 0x100), false, 0, 0},
        {"an ELF file", "\x7f" "ELF" + std::string(100, '\0'), false, 0, 0},
        {"MZ alone", "MZ", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::istringstream in(r.bytes);
        const std::optional<pe_headers> headers = read_pe_headers(in);
        // The stream must stay good even when the bytes are too short, as with "MZ" or an empty
        // string.
        EXPECT_TRUE(in.good()) << "the stream is left usable";
        ASSERT_EQ(headers.has_value(), r.pe);
        if (headers)
            EXPECT_EQ(headers->image_end, 1024u);
        // The optional goes in as it is, so the rows with no headers check that no range comes
        // back.
        const std::optional<file_range> table = certificate_table_within(headers, r.bytes.size());
        EXPECT_EQ(table.has_value(), r.table_size != 0);
        if (table) {
            EXPECT_EQ(table->offset, r.table_offset);
            EXPECT_EQ(table->size, r.table_size);
        }
    }
}

TEST(PeImage, ReadsHeadersSectionsAndDirectoriesWithinTheFileOnly) {
    const std::string image = minimal_pe_image();
    memory_source source(image);
    const std::optional<pe_image> model = read_pe_image(byte_window(source));
    ASSERT_TRUE(model);
    // The checksum field lies 64 bytes into the optional header.
    EXPECT_EQ(model->checksum_field(), optional_header + 64);
    EXPECT_EQ(model->directories.size(), 16u);
    ASSERT_EQ(model->sections.size(), 1u);
    EXPECT_EQ(model->sections[0].name, ".text");
    // file_offset takes an address and a length and gives an offset only when the whole range lies
    // within a section's raw data; 0x11F0 plus 0x20 crosses the end of that data.
    EXPECT_EQ(model->file_offset(0x1010, 0x10), std::optional<std::uint64_t>(0x210));
    EXPECT_EQ(model->file_offset(0x11F0, 0x20), std::nullopt) << "past the section's raw data";
    EXPECT_EQ(model->section_at(0x3000), nullptr);

    std::string few_directories = image;
    // A count of three directories is read, not refused, and the model then holds just those
    // three.
    put(few_directories, optional_header + 92, 3, 4);
    std::string many_sections = image;
    // Sets the section count to 0xFFFF (65535), far more section headers than the file holds.
    put(many_sections, 0x46, 0xFFFF, 2);
    std::string far_signature = image;
    // The offset of the PE signature at 0x3C is pointed close to 4 GiB, past the end; this is read
    // as no PE, not as an error.
    put(far_signature, 0x3C, 0xFFFFFFF0, 4);
    struct row {
        const char* name;
        std::string bytes;
        const char* error;  // empty: read
        bool pe;
    } rows[] = {
        {"three data directories", few_directories, "", true},
        {"more sections than the file holds", many_sections, "its section table is cut short", true},
        {"optional header cut short", image.substr(0, optional_header + 40), "its optional header is cut short", true},
        {"a PE signature past the end", far_signature, "", false},
        {"an MZ header alone", image.substr(0, 0x40), "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        memory_source bytes(r.bytes);
        // A row with an error text expects a pe_format_error with exactly that text, and one
        // without expects a read whose has_value matches pe. If a row without an error text
        // throws, what() is compared with "" and the test fails.
        try {
            const std::optional<pe_image> read = read_pe_image(byte_window(bytes));
            EXPECT_EQ(std::string(r.error), "");
            EXPECT_EQ(read.has_value(), r.pe);
            if (read && std::string(r.name) == "three data directories")
                EXPECT_EQ(read->directories.size(), 3u);
        } catch (const pe_format_error& error) {
            EXPECT_EQ(std::string(error.what()), r.error);
        }
    }
}
