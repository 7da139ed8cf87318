/*
 * Tests the resource side of the PE tools. It writes resource trees into the last section of
 * minimal_pe_image, reads them back, and refuses images the writer cannot rebuild. It reads a
 * program's icon group and version as its face, reads icon files and version strings, has
 * image_problems name faults the loader would refuse, and rebuilds a launcher around another
 * program's face. Images are built through image_with and with_resources, then read back through
 * memory_source, byte_window, read_pe_image and read_resource_tree. Bytes are bent with store_u16
 * and store_u32 at offsets in minimal_pe_image, whose optional header is at 0x58 and whose section
 * table is at 0x138.
 */
#include <functional>

#include <gtest/gtest.h>

#include "icon_file.h"
#include "image_check.h"
#include "pe_checksum.h"
#include "pe_resources.h"
#include "program_face.h"
#include "resource_section_writer.h"
#include "support/container_fixtures.h"
#include "support/malformed_faces.h"
#include "support/resource_fixtures.h"
#include "version_info.h"

namespace {

// A key is either a number or a UTF-16 name with no number.
resource_key id(std::uint16_t n) { return resource_key::number(n); }
resource_key named(const std::u16string& s) { return {std::nullopt, s}; }

struct tree_bytes {
    pe_image image;
    std::uint64_t root = 0;  // file offset of the resource section
};

// Dereferences read_pe_image's result unchecked, so it is only for bytes known to be a PE image.
// The tree's root is taken from the last section, where the writer places the resources.
tree_bytes locate(const std::string& bytes) {
    memory_source source(bytes);
    tree_bytes t{*read_pe_image(byte_window(source)), 0};
    t.root = t.image.sections.back().raw_pointer;
    return t;
}

std::string image_with(const std::vector<resource_item>& items) {
    return with_resources(minimal_pe_image(), items).bytes;
}

face_reading face_of(const std::string& bytes) {
    memory_source source(bytes);
    return read_program_face(source);
}

}  // namespace

// Items go in out of order, with named and numbered keys mixed, two languages under one name, a
// code page and one large item.
TEST(ResourceWriter, WritesASortedTreeThatReadsBackTheSameWhateverTheOrderGiven) {
    std::vector<resource_item> items = {
        {id(24), id(1), 0x409, "<assembly/>", 0},
        {named(u"ZETA"), id(9), 0, "z", 0},
        {id(6), named(u"beta"), 0x407, "b2", 0},
        {id(6), named(u"Alpha"), 0, "a", 0},
        {id(6), id(4), 0x409, "four", 1200},
        {id(6), named(u"beta"), 0x409, "b1", 0},
        {named(u"ALPHA"), id(1), 0, std::string(5000, 'x'), 0},
    };
    const std::string written = image_with(items);
    // Reversing the input must give identical bytes, so the output depends only on which items are
    // given, not on their order.
    std::reverse(items.begin(), items.end());
    EXPECT_EQ(image_with(items), written) << "the same items give the same bytes";

    memory_source source(written);
    const byte_window file(source);
    const pe_image image = *read_pe_image(file);
    const resource_tree tree = read_resource_tree(file, image);
    // Read back, each level lists named keys before numbered ones, with numbers ascending and
    // languages ascending. Here that means types "ALPHA", "ZETA", 6, 24; within type 6 the order
    // is "Alpha", then "beta" at 0x407 and at 0x409, then 4.
    const std::vector<std::tuple<std::string, std::string, int, std::string>> expected = {
        {"ALPHA", "1", 0, std::string(5000, 'x')}, {"ZETA", "9", 0, "z"},  {"6", "Alpha", 0, "a"},
        {"6", "beta", 0x407, "b2"},                {"6", "beta", 0x409, "b1"}, {"6", "4", 0x409, "four"},
        {"24", "1", 0x409, "<assembly/>"},
    };
    const auto text = [](const resource_key& k) {
        // An entry's key prints as its number if it has one, otherwise as its name narrowed
        // character by character.
        return k.id ? std::to_string(*k.id) : std::string(k.name.begin(), k.name.end());
    };
    ASSERT_EQ(tree.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const resource_entry& e = tree.entries[i];
        EXPECT_EQ(text(e.type), std::get<0>(expected[i])) << i;
        EXPECT_EQ(text(e.name), std::get<1>(expected[i])) << i;
        EXPECT_EQ(e.language, std::get<2>(expected[i])) << i;
        // The limit 1 << 20 (1,048,576 bytes) is far above the 5000-byte item, so each entry is
        // read whole.
        EXPECT_EQ(read_resource(file, image, e, 1 << 20, "resource").data, std::get<3>(expected[i])) << i;
    }
    // The code page given with the item, 1200, is kept in its entry.
    EXPECT_EQ(tree.find(6, 4)->codepage, 1200u);
    // The rebuilt image must also pass the loader-level checks of image_problems.
    EXPECT_TRUE(image_problems(source).empty());
}

TEST(ResourceWriter, ReplacesTheLastSectionWholeAndUpdatesTheHeaders) {
    // The first tree holds 9000 bytes, so the second tree, holding "new", is much smaller than the
    // section it replaces.
    const std::string big = image_with({{id(10), id(1), 0, std::string(9000, 'O'), 0}});
    const rebuilt_image small = with_resources(big, {{id(10), id(1), 0, "new", 0}});
    // No run of 64 'O's survives anywhere in the file, so the old section is dropped entirely, not
    // just partly overwritten.
    EXPECT_EQ(small.bytes.find(std::string(64, 'O')), std::string::npos) << "nothing of the old tree stays";

    const tree_bytes before = locate(big), after = locate(small.bytes);
    // minimal_pe_image has one section; the first with_resources adds .rsrc, and the second
    // replaces that section rather than adding another.
    ASSERT_EQ(after.image.sections.size(), 2u) << "one section added to the one-section image, then replaced";
    const pe_section& rsrc = after.image.sections.back();
    EXPECT_EQ(rsrc.name, ".rsrc");
    EXPECT_EQ(rsrc.virtual_address, before.image.sections.back().virtual_address);
    // The file ends exactly where the resource section's raw data ends, and that data is padded to
    // a multiple of 0x200.
    EXPECT_EQ(small.bytes.size(), rsrc.raw_pointer + rsrc.raw_size);
    EXPECT_EQ(rsrc.raw_size % 0x200, 0u);
    // SizeOfImage is the new section's end rounded up to 0x1000; for example, an end at 0x2010
    // gives 0x3000.
    EXPECT_EQ(after.image.size_of_image, (rsrc.virtual_address + rsrc.virtual_size + 0xFFF) / 0x1000 * 0x1000);
    // SizeOfInitializedData changes by exactly the difference between the old and new raw sizes of
    // the last section.
    EXPECT_EQ(after.image.size_of_initialized_data,
              before.image.size_of_initialized_data - before.image.sections.back().raw_size + rsrc.raw_size);
    // Data directory 2, the resource table, now spans the new section's address and virtual size.
    EXPECT_EQ(after.image.directories[2].address, rsrc.virtual_address);
    EXPECT_EQ(after.image.directories[2].size, rsrc.virtual_size);

    // The checksum is recomputed over a copy with its field zeroed, so the stored value is
    // excluded from its own sum, and it must equal what the rebuilt headers hold.
    std::string zeroed = small.bytes;
    EXPECT_EQ(small.checksum_field, after.image.checksum_field());
    store_u32(zeroed, small.checksum_field, 0);
    pe_checksum sum;
    sum.add(zeroed.data(), zeroed.size());
    EXPECT_EQ(after.image.checksum, sum.value());
}

TEST(ResourceWriter, RefusesImagesItCannotRebuild) {
    // .text moved after the resources, in address and in the section table.
    std::string not_last = image_with({{id(10), id(1), 0, "x", 0}});
    // Offset 12 in a section header is its VirtualAddress; this moves .text, the header at 0x138,
    // to 0x3000.
    store_u32(not_last, 0x138 + 12, 0x3000);
    // Swaps the two 40-byte section headers at 0x138 and 0x160, so the resources are listed first
    // and .text comes last.
    not_last = not_last.substr(0, 0x138) + not_last.substr(0x160, 40) + not_last.substr(0x138, 40) +
               not_last.substr(0x188);
    // The one section header sits at 0x138, so 0x160 is the slot a new header would take, and a
    // byte there leaves no room.
    std::string full_headers = minimal_pe_image();
    full_headers[0x160] = 'X';  // where another section header would go
    struct row {
        const char* name;
        std::string image;
        const char* why;
    } rows[] = {
        {"no PE image", "MZ" + std::string(200, '\0'), "it is no PE image"},
        {"resources not last", not_last, "its resource section is not its last section"},
        {"signed", with_certificate_table(minimal_pe_image(), std::string(64, 'S')), "it is signed"},
        {"no room for a section header", full_headers, "its headers have no room for another section"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            with_resources(r.image, {{id(10), id(1), 0, "x", 0}});
            ADD_FAILURE() << "rebuilt";
        } catch (const pe_format_error& error) {
            // Only the reason is checked, as a substring of the pe_format_error message, so any
            // wording around it may change.
            EXPECT_NE(std::string(error.what()).find(r.why), std::string::npos) << error.what();
        }
    }
}

TEST(ProgramFace, TakesTheFirstIconGroupWithEveryImageItNamesAndTheWholeVersion) {
    // The program comes from face_program_items, which holds icon groups 2 and 7 and a version
    // resource.
    const face_reading reading = face_of(image_with(face_program_items()));
    EXPECT_TRUE(reading.windows_program);
    EXPECT_TRUE(reading.problems.empty());
    ASSERT_TRUE(reading.face.icon);
    EXPECT_EQ(reading.face.icon->name, 2) << "group 2 comes before group 7";
    EXPECT_EQ(reading.face.icon->language, 0x409);
    // The group's directory bytes are kept as they were, and it names images 5, 6 and 5; the
    // repeated 5 is read only once, giving two images.
    EXPECT_EQ(reading.face.icon->directory, icon_group_naming({5, 6, 5})) << "its bytes as they were";
    ASSERT_EQ(reading.face.icon->images.size(), 2u);
    EXPECT_EQ(reading.face.icon->images[0].id, 5);
    EXPECT_EQ(reading.face.icon->images[0].data, "image five");
    EXPECT_EQ(reading.face.icon->images[1].data, "image six");
    ASSERT_TRUE(reading.face.version);
    // The version resource is kept whole, along with its own language, 0x407.
    EXPECT_EQ(reading.face.version->language, 0x407);
    EXPECT_EQ(reading.face.version->data, version_block(face_program_strings));

    // An image with no resources gives no icon and no problems, while an ELF file is not read as a
    // Windows program at all.
    EXPECT_FALSE(face_of(minimal_pe_image()).face.icon);
    EXPECT_TRUE(face_of(minimal_pe_image()).problems.empty());
    EXPECT_FALSE(face_of("\x7f" "ELF" + std::string(100, '\0')).windows_program);
}

TEST(ProgramFace, LeavesOutWhatIsMalformedWithOneLineWhy) {
    for (const malformed_face& r : malformed_faces()) {
        SCOPED_TRACE(r.name);
        const face_reading reading = face_of(with_malformed_face(minimal_pe_image(), r));
        // Each malformed face yields exactly one problem line containing r.problem, and whichever
        // of the icon and version is still sound is kept as r says.
        ASSERT_EQ(reading.problems.size(), 1u);
        EXPECT_NE(reading.problems[0].find(r.problem), std::string::npos) << reading.problems[0];
        EXPECT_EQ(reading.face.icon.has_value(), r.icon);
        EXPECT_EQ(reading.face.version.has_value(), r.version);
    }
}

TEST(IconFile, ReadsEveryImageAndRefusesWhatItDoesNotHold) {
    const std::string small = png_picture(16, 16, 0xFF0000FF), large = png_picture(32, 32, 0x00FF00FF);
    const std::string file = icon_file_bytes({{16, 16, small}, {32, 32, large}});
    const icon_group group = read_icon_file(file);
    ASSERT_EQ(group.images.size(), 2u);
    // Images are numbered from 1 in file order, and the group directory names them in that order.
    EXPECT_EQ(group.images[0].id, 1);
    EXPECT_EQ(group.images[0].data, small);
    EXPECT_EQ(group.images[1].id, 2);
    EXPECT_EQ(group.images[1].data, large);
    EXPECT_EQ(icon_group_members(group.directory), (std::vector<std::uint16_t>{1, 2}));
    // Group entries are 14 bytes and icon file entries 16, each after a 6-byte header; this
    // compares the first 12 bytes of the second entry in each.
    EXPECT_EQ(group.directory.substr(6 + 14, 12), file.substr(6 + 16, 12)) << "sizes and depth as in the file";

    std::string past_end = file;
    // Offset 6 + 12 is the first entry's image offset; set to the file size, it makes image 1
    // start at the very end.
    store_u32(past_end, 6 + 12, static_cast<std::uint32_t>(file.size()));
    std::string cursor = file;
    // Sets the type field at offset 2 to 2 instead of 1, which makes the file not an icon
    // directory.
    store_u16(cursor, 2, 2);
    std::string empty = file.substr(0, 6);
    // Only the 6-byte header is kept, with its image count set to 0.
    store_u16(empty, 4, 0);
    const std::pair<std::string, const char*> rows[] = {
        {past_end, "the icon file's image 1 lies outside the file"},
        {cursor, "the icon file is no icon directory"},
        {empty, "the icon file holds no image"},
        {file.substr(0, 30), "the icon file is cut short"},
        {"", "the icon file is no icon directory"},
    };
    for (const auto& [bytes, why] : rows) {
        try {
            read_icon_file(bytes);
            ADD_FAILURE() << why;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), why);
        }
    }
}

TEST(VersionInfo, ReadsTheMainStringsOfTheFirstTable) {
    const version_strings strings = read_version_strings(version_block(face_program_strings));
    EXPECT_EQ(strings.company_name, "Acme");
    EXPECT_EQ(strings.file_description, "Acme Widget Setup");
    EXPECT_EQ(strings.file_version, "2.4.0.0");
    EXPECT_EQ(strings.product_name, "Acme Widget");
    EXPECT_EQ(strings.product_version, "2.4");
    // A version block with no strings gives empty strings, not an error.
    EXPECT_EQ(read_version_strings(version_block({})).product_name, "");

    std::string endless_key = version_block(face_program_strings).substr(0, 36);
    // The first node's length is set to 36 bytes, and within those bytes its name never reaches a
    // terminating NUL.
    store_u16(endless_key, 0, 36);
    const std::pair<std::string, const char*> rows[] = {
        {"", "its version information is cut short"},
        {endless_key, "its version information has a name with no end"},
        {std::string("\x04\0\0\0\0\0", 6), "its version information has a node too short for its header"},
    };
    for (const auto& [bytes, why] : rows) {
        try {
            read_version_strings(bytes);
            ADD_FAILURE() << why;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), why);
        }
    }
}

TEST(ImageCheck, NamesWhatTheLoaderWouldRefuse) {
    const std::string sound = image_with(face_program_items());
    const auto changed = [&](std::uint64_t at, std::uint32_t value) {
        std::string bytes = sound;
        store_u32(bytes, at, value);
        return bytes;
    };
    // Optional header fields used below: FileAlignment at +36, SizeOfImage at +56 and CheckSum at
    // +64. In a section header, VirtualAddress is at +12 and SizeOfRawData at +16; the second
    // header starts at 0x138 + 40.
    const std::uint64_t optional = 0x58, second_section = 0x138 + 40;
    struct row {
        const char* name;
        std::string bytes;
        const char* problem;  // empty: sound
    } rows[] = {
        {"sound", sound, ""},
        {"no checksum", changed(optional + 64, 0), ""},
        {"an ELF file", "\x7f" "ELF" + std::string(60, '\0'), ""},
        {"a wrong checksum", changed(optional + 64, 12345), "the image's CheckSum is 12345, the file's bytes sum to"},
        {"SizeOfImage too small", changed(optional + 56, 0x2000), "the image's SizeOfImage is 8192, its sections need"},
        {"a bad FileAlignment", changed(optional + 36, 0x300), "FileAlignment 768 is not a power of two"},
        {"a section out of place", changed(second_section + 12, 0x5000), "begins at 20480, not at 8192"},
        {"a section past the file", changed(second_section + 16, 0x10000), "runs past the end of the file"},
        {"a tree in a loop", changed(locate(sound).root + 16 + 4, 0x80000000),
         "the image's resources: its resource tree points back into itself"},
        {"headers cut short", sound.substr(0, 0x150), "the image: its section table is cut short"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        memory_source source(r.bytes);
        const std::vector<std::string> problems = image_problems(source);
        // A row with an empty problem expects none. For the others, any problem containing the
        // text will do, in any position in the list.
        if (std::string(r.problem).empty()) {
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        bool found = false;
        for (const std::string& p : problems)
            found = found || p.find(r.problem) != std::string::npos;
        EXPECT_TRUE(found) << (problems.empty() ? "no problem" : problems.front());
    }
}

TEST(LauncherWithFace, TakesTheFacesIconAndVersionAndKeepsTheRest) {
    // The launcher holds a manifest, a version, one icon with its group, and a string table, all
    // with numeric keys, since resources() below reads only numeric ids.
    const std::string launcher = image_with({
        {id(resource_types::manifest), id(1), 0x409, "<assembly>old</assembly>", 0},
        {id(resource_types::version), id(1), 0x409, version_block({{"ProductName", "sfx"}}), 0},
        {id(resource_types::icon), id(1), 0, "launcher icon", 0},
        {id(resource_types::group_icon), id(1), 0, icon_group_naming({1}), 0},
        {id(6), id(1), 0x409, "strings", 0},
    });
    const program_face program = face_of(image_with(face_program_items())).face;
    const auto resources = [](const std::string& bytes) {
        memory_source source(bytes);
        const byte_window file(source);
        const pe_image image = *read_pe_image(file);
        std::vector<std::string> out;
        for (const resource_entry& e : read_resource_tree(file, image).entries)
            out.push_back(std::to_string(*e.type.id) + "/" + std::to_string(*e.name.id) + "/" +
                          std::to_string(e.language) + "=" + read_resource(file, image, e, 1 << 20, "r").data);
        return out;
    };
    const std::string manifest = "<assembly>new</assembly>";
    const std::string acme_version = version_block(face_program_strings);
    const std::string sfx_version = version_block({{"ProductName", "sfx"}});

    const rebuilt_image whole = launcher_with_face(launcher, manifest, program);
    // With a full face, the program's icon images, icon group and version, in its language 1031,
    // replace the launcher's. The manifest given replaces the old one, and the string table stays
    // as it was.
    EXPECT_EQ(resources(whole.bytes),
              (std::vector<std::string>{"3/5/1033=image five", "3/6/1033=image six", "6/1/1033=strings",
                                        "14/2/1033=" + icon_group_naming({5, 6, 5}), "16/1/1031=" + acme_version,
                                        "24/1/1033=" + manifest}));
    memory_source whole_source(whole.bytes);
    EXPECT_TRUE(image_problems(whole_source).empty());

    program_face icon_only = program;
    icon_only.version.reset();
    // With only an icon in the face, entry 4 is still the launcher's own version at 1033.
    EXPECT_EQ(resources(launcher_with_face(launcher, manifest, icon_only).bytes)[4], "16/1/1033=" + sfx_version);
    // An empty face replaces only the manifest.
    EXPECT_EQ(resources(launcher_with_face(launcher, manifest, {}).bytes),
              (std::vector<std::string>{"3/1/0=launcher icon", "6/1/1033=strings", "14/1/0=" + icon_group_naming({1}),
                                        "16/1/1033=" + sfx_version, "24/1/1033=" + manifest}));
    // Rebuilding from the same inputs gives the same bytes again.
    EXPECT_EQ(launcher_with_face(launcher, manifest, program).bytes, whole.bytes);
}
