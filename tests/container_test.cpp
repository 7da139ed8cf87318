/*
 * Tests how SFXContainer reads a container back. The cases are a packed tree, hand-written
 * catalogues, finding the trailer, files without a trailer or that cannot be opened, damaged
 * catalogues, a count too large for the stated length, independence from the global locale, and
 * signed files, which are read only up to their certificate table. Hand-written files are the
 * 100-byte image, a catalogue and trailer_bytes(offset), where offset is where the catalogue
 * begins.
 */
#include <locale>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "main/catalogue_archive.h"
#include "support/pack_tree.h"
#include "main/container.h"
#include "main/sfx_error.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "support/catalogue_cases.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

const std::string image(100, 'I');

// Each call rewrites the same file name in dir and reads it back.
std::unique_ptr<SFXContainer> load(const scratch_dir& dir, const std::string& bytes) {
    write_file(dir / "container", bytes);
    return std::make_unique<SFXContainer>(dir / "container");
}

// Each UTF-16 unit is written low byte first.
std::string utf16le(const std::wstring& text) {
    std::string bytes;
    for (char16_t unit : encode_utf16(text))
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
}

}  // namespace

TEST(ContainerReader, ReadsBackEveryItemOfAPackedTree) {
    scratch_dir dir;
    const std::string big(70000, 'b');
    write_file(dir / "tree/a dir/with space.txt", "spaced");
    write_file(dir / "tree/\xc3\xbc\xc3\xb1/\xc3\xa9.txt", "accents");   // üñ/é.txt
    write_file(dir / "tree/\xf0\x9f\x98\x80.bin", big);                 // U+1F600, outside the BMP
    write_file(dir / "tree/empty", "");
    pack_container(SFXMAIN_PATH, dir / "tree", dir / "out");

    const SFXContainer container(dir / "out");
    // path, kind, size and the expected bytes that the file data should hold at the element's
    // offset.
    struct expected { std::wstring path; char kind; int size; std::string data; };
    // Items come back with each directory before its contents, with backslash separators, and in
    // this order.
    const std::vector<expected> items = {
        {L"a dir", 'd', 0, ""},
        {L"a dir\\with space.txt", 'f', 6, "spaced"},
        {L"empty", 'f', 0, ""},
        {L"\u00fc\u00f1", 'd', 0, ""},
        {L"\u00fc\u00f1\\\u00e9.txt", 'f', 7, "accents"},
        {from_utf8("\xf0\x9f\x98\x80.bin"), 'f', 70000, big},
    };
    const std::string bytes = read_file(dir / "out");
    ASSERT_EQ(container.elements().size(), items.size());
    auto element = container.elements().begin();
    // Data starts right after the launcher image, and each item follows the one before it.
    // Directories and the empty file add 0 bytes.
    int offset = static_cast<int>(fs::file_size(SFXMAIN_PATH));
    for (const expected& item : items) {
        EXPECT_EQ(element->path, item.path);
        EXPECT_EQ(element->kind, item.kind);
        EXPECT_EQ(element->size, item.size);
        EXPECT_EQ(element->offset, offset);
        EXPECT_EQ(bytes.substr(element->offset, element->size), item.data);
        offset += item.size;
        ++element;
    }
    // The character outside the BMP is stored as a surrogate pair.
    EXPECT_NE(bytes.find(std::string("\x3d\xd8\x00\xde", 4)), std::string::npos);
}

// Each element is written as path units, UTF-16LE path, offset, kind code and size.
TEST(ContainerReader, LoadsHandWrittenCatalogues) {
    struct fixture { const char* name; std::string catalogue; std::list<SFXElement> expected; };
    // In "empty name" the empty path leaves two spaces, and the offset -5 is read back as written.
    const std::vector<fixture> fixtures = {
        {"empty list", "22 serialization::archive 8 0 0 0 1\n", {}},
        {"one element",
         "22 serialization::archive 8 0 0 1 1 0 1 3 " + utf16le(L"doc") + " 4096 100 0\n",
         {{L"doc", 4096, 'd', 0}}},
        {"empty name",
         "22 serialization::archive 8 0 0 2 1 0 1 0  100 102 0 2 " + utf16le(L"\u00e9 ") + " -5 102 7\n",
         {{L"", 100, 'f', 0}, {L"\u00e9 ", -5, 'f', 7}}},
    };
    for (const fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        scratch_dir dir;
        const auto container = load(dir, image + f.catalogue + trailer_bytes(100));
        ASSERT_EQ(container->elements().size(), f.expected.size());
        auto want = f.expected.begin();
        for (const SFXElement& got : container->elements()) {
            EXPECT_EQ(got.path, want->path);
            EXPECT_EQ(got.offset, want->offset);
            EXPECT_EQ(got.kind, want->kind);
            EXPECT_EQ(got.size, want->size);
            ++want;
        }
    }
}

// Every row has the same valid payload, and it must be found despite what follows or precedes it.
TEST(ContainerReader, FindsTheLastTrailerWhateverFollowsIt) {
    const std::string catalogue = one_element_catalogue();
    const std::string valid = image + catalogue + trailer_bytes(100);
    // A decoy trailer pointing at garbage, early in the file.
    const std::string decoy = trailer_bytes(3) + "garbage";
    struct row { const char* name; std::string bytes; };
    // In "signature twice", a trailer inside the image points at offset 3, but the later trailer
    // wins.
    const std::vector<row> rows = {
        {"unsigned", valid},
        {"signed", valid + std::string(1, '\0') + std::string(7544, 'C')},
        {"signed, 64 KiB table", valid + std::string(65536, 'C')},
        {"signature twice", std::string(100, 'I').replace(10, decoy.size(), decoy) + catalogue +
                                trailer_bytes(100) + "tail"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        const auto container = load(dir, r.bytes);
        ASSERT_EQ(container->elements().size(), 1u);
        EXPECT_EQ(container->elements().front().path, L"a");
    }
}

TEST(ContainerReader, ReportsFilesWithoutATrailer) {
    const std::string signature_at_start = trailer_bytes(0);
    // A trailer at offset 0 is never found. A file cut at 31 of the trailer's 32 bytes has no
    // trailer either.
    const std::vector<std::string> files = {
        "", "x", std::string(32, 'x'), signature_at_start,
        signature_at_start + std::string(8, 'x'),   // offset 0 is never examined
        std::string(200000, 'x'),
        image + one_element_catalogue() + trailer_bytes(100).substr(0, 31),  // cut inside the trailer
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.size());
        scratch_dir dir;
        try {
            load(dir, bytes);
            FAIL() << "loaded";
        } catch (const SFXError& error) {
            EXPECT_STREQ(error.what(), "File read fail");
        }
    }
}

TEST(ContainerReader, ReportsAFileThatCannotBeOpened) {
    scratch_dir dir;
    try {
        SFXContainer container(dir / "missing");
        FAIL() << "opened";
    } catch (const SFXError& error) {
        EXPECT_STREQ(error.what(), "File open fail");
    }
}

TEST(ContainerReader, DamagedCataloguesRaiseTheirOwnErrors) {
    // launcher_error says which of the two exception types the row expects, and reader_error holds
    // its message.
    for (const damaged_payload& row : damaged_payloads(image.size())) {
        SCOPED_TRACE(row.name);
        scratch_dir dir;
        try {
            load(dir, image + row.payload);
            FAIL() << "loaded";
        } catch (const SFXError& error) {
            EXPECT_TRUE(row.launcher_error);
            EXPECT_STREQ(error.what(), row.reader_error);
        } catch (const boost::archive::archive_exception& error) {
            EXPECT_FALSE(row.launcher_error);
            EXPECT_STREQ(error.what(), row.reader_error);
        }
    }
}

TEST(ContainerReader, ACountItsBytesCannotHoldFailsBeforeAnythingIsRead) {
    // The shortest elements there are: an empty path, numbers ended by a sign.
    const auto catalogue = [](int count, int elements) {
        // The first element, "0 0-0-0", takes 7 bytes, and each later "+0 0-0-0" takes 8.
        std::string text = "22 serialization::archive 8 0 0 " + std::to_string(count) + " 1 0 1 ";
        for (int i = 0; i < elements; ++i)
            text += i == 0 ? "0 0-0-0" : "+0 0-0-0";
        return text;
    };
    const auto loaded = [](const std::string& text, std::uint64_t length) {
        std::istringstream stream(text);
        catalogue_iarchive archive(stream, length);
        std::list<SFXElement> elements;
        archive >> elements;
        return elements.size();
    };
    for (int count : {1, 2, 40}) {
        SCOPED_TRACE(count);
        const std::string text = catalogue(count, count);
        // As short as elements can be, they still fit.
        EXPECT_EQ(loaded(text, text.size()), std::size_t(count));
        // The stream holds them all, but the catalogue is said to be one byte
        // shorter than its elements alone can be: refused before the first
        // is read. One byte more, and they are read.
        const std::uint64_t shortest = 8 * std::uint64_t(count) - 1;
        // For count 2 the elements take 7 + 8 = 15 bytes. A length of 15 is read, and a length of
        // 14 is refused.
        EXPECT_EQ(loaded(text, shortest), std::size_t(count));
        try {
            loaded(text, shortest - 1);
            ADD_FAILURE() << "loaded";
        } catch (const boost::archive::archive_exception& error) {
            EXPECT_EQ(error.code, boost::archive::archive_exception::input_stream_error);
        }
    }
}

namespace {

// Groups every digit and separates groups with a space: a stream that used it
// would read "8 0 0 1" as one number.
struct grouping_everything : std::numpunct<char> {
    // With a grouping of "\1", every digit forms its own group.
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\1"; }
};

}  // namespace

TEST(ContainerReader, IgnoresTheUserLocaleForNumbers) {
    // The global locale is restored before the ASSERTs, so a failed assertion cannot leave it
    // replaced. EXPECT_NO_THROW keeps a thrown load from skipping the restore.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new grouping_everything));
    scratch_dir dir;
    const std::string catalogue =
        "22 serialization::archive 8 0 0 1 1 0 1 1 " + utf16le(L"a") + " 1234567 102 89012\n";
    std::unique_ptr<SFXContainer> container;
    EXPECT_NO_THROW(container = load(dir, image + catalogue + trailer_bytes(100)));
    std::locale::global(previous);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->elements().front().offset, 1234567);
    EXPECT_EQ(container->elements().front().size, 89012);
}

namespace {

// The signature covers what lies before the certificate table, never the
// table: these files are what anyone can make of a signed container.
struct signed_case {
    // Each case names its file's bytes and the one path expected back.
    const char* name;
    std::string bytes;
    std::wstring read;  // the one item's path read back, "" when loading fails
};

std::vector<signed_case> signed_cases() {
    // The signed container is a minimal PE image with setup.exe, followed by a 300-byte
    // certificate table.
    const std::string signed_part = container_builder(minimal_pe_image()).file(L"setup.exe", "signed").build();
    const std::string signed_file = with_certificate_table(signed_part, std::string(300, 'S'));
    // A second payload with its own trailer, appended and then taken into the table.
    const std::string tampered = grow_certificate_table(
        container_builder(signed_file).file(L"hidden.exe", "hidden").build(), signed_file.size());
    // The same bytes behind an image without a certificate table.
    const std::string plain_part = container_builder(std::string(1024, 'I')).file(L"setup.exe", "signed").build();
    // The image of 'I' bytes does not start with "MZ", so this file has no certificate table, and
    // its appended payload counts.
    const std::string plain_with_tail = container_builder(plain_part + std::string(300, 'S'))
                                            .file(L"hidden.exe", "hidden").build();
    return {
        {"signed", signed_file, L"setup.exe"},
        {"signed, a payload hidden in the table", tampered, L"setup.exe"},
        {"no table: the last trailer counts, whatever precedes it", plain_with_tail, L"hidden.exe"},
    };
}

}  // namespace

TEST(ContainerReader, ASignedContainerIsReadOnlyUpToItsCertificateTable) {
    for (const signed_case& c : signed_cases()) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const auto container = load(dir, c.bytes);
        ASSERT_EQ(container->elements().size(), 1u);
        EXPECT_EQ(container->elements().front().path, c.read);
        // A certificate table is expected exactly when the file starts with "MZ".
        EXPECT_EQ(container->certificate_table().has_value(), c.bytes.compare(0, 2, "MZ") == 0);

        fs::create_directory(dir / "root");
        container->extract_all(dir / "root");
        // The extracted file must hold the data of the item that was read, not the data of the
        // other payload.
        EXPECT_EQ(read_file(dir / "root" / fs::path(c.read)), c.read == L"setup.exe" ? "signed" : "hidden");
    }
}

TEST(ContainerReader, NothingIsTakenFromACertificateTable) {
    // Each case below puts one part of the container into the table's data. table_data_at(1024) is
    // 1032, and table_data_at(1056) is 1064.
    const std::string image = minimal_pe_image();  // 1024 bytes
    // with_certificate_table pads to 8 bytes; the entry's 8-byte header follows.
    const auto table_data_at = [](std::size_t signed_size) { return (signed_size + 7) / 8 * 8 + 8; };

    scratch_dir dir;
    // The only trailer lies in the table.
    const std::string trailer_inside =
        with_certificate_table(image, one_element_catalogue() + trailer_bytes(table_data_at(image.size())));
    // A trailer inside the table is not seen, so the file reads as having no trailer.
    try {
        load(dir, trailer_inside);
        FAIL() << "loaded";
    } catch (const SFXError& error) {
        EXPECT_STREQ(error.what(), "File read fail");
    }

    // The trailer lies before the table, its catalogue in it: read as a
    // catalogue offset past the end of the file.
    const std::string signed_trailer = trailer_bytes(table_data_at(image.size() + 32));
    // The trailer points into the table, so the catalogue reader fails on what it finds there.
    try {
        load(dir, with_certificate_table(image + signed_trailer, one_element_catalogue()));
        FAIL() << "loaded";
    } catch (const boost::archive::archive_exception& error) {
        EXPECT_STREQ(error.what(), "invalid signature");
    }

    // The catalogue lies before the table, an item's data in it.
    container_builder builder(image);
    builder.element({L"setup.exe", 0, 'f', 6});
    // This first build only measures the size of the signed part. The second build points the
    // item's offset into the table data.
    const std::size_t signed_size = builder.build().size();
    builder = container_builder(image);
    builder.element({L"setup.exe", int(table_data_at(signed_size)), 'f', 6});
    const auto container = load(dir, with_certificate_table(builder.build(), "hidden"));
    fs::create_directory(dir / "root");
    try {
        // The catalogue loads, but reading the item's data from inside the table fails.
        container->extract_all(dir / "root");
        FAIL() << "extracted";
    } catch (const SFXError& error) {
        EXPECT_STREQ(error.what(), "File read fail");
    }
}
