// Writes the fuzz seed corpus: small containers that reach every part of the
// reader and the extraction, built with the container tool's own writer.
// Usage: make_seed_corpus DIR [PE_DIR] (the seeds of the PE readers' target)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_writer.h"
#include "resource_section_writer.h"
#include "support/resource_fixtures.h"

namespace {

// A short stand-in for the launcher image keeps the seeds small.
const std::string image = "MZ-launcher-image";

struct builder {
    std::string bytes = image;
    std::list<SFXElement> elements;

    builder& dir(const std::wstring& path) {
        elements.push_back({path, int(bytes.size()), 'd', 0});
        return *this;
    }
    builder& file(const std::wstring& path, const std::string& data) {
        elements.push_back({path, int(bytes.size()), 'f', int(data.size())});
        bytes += data;
        return *this;
    }
    builder& raw(const SFXElement& element) {
        elements.push_back(element);
        return *this;
    }
    std::string build(const std::string& tail = "") const {
        return bytes + write_catalogue(elements) + write_trailer(std::uint32_t(bytes.size())) + tail;
    }
};

void put(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// PE headers with no section, just what the reader looks at: a signed
// container is one whose data directory entry 4 points at a certificate table.
std::string pe_headers_image() {
    std::string image(0x140, '\0');
    image.replace(0, 2, "MZ");
    put(image, 0x3C, 0x40, 4);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put(image, 0x54, 224, 2);         // size of the optional header
    put(image, 0x58, 0x10B, 2);       // PE32
    put(image, 0x58 + 92, 16, 4);     // data directories
    return image;
}

// Pads to 8 bytes, appends a certificate table of one entry around content,
// and points the data directory at it.
std::string signed_with(std::string file, const std::string& content) {
    file.append((8 - file.size() % 8) % 8, '\0');
    std::string entry(8, '\0');
    entry += content;
    entry.append((8 - entry.size() % 8) % 8, '\0');
    put(entry, 0, std::uint32_t(entry.size()), 4);
    put(entry, 4, 0x0200, 2);
    put(entry, 6, 2, 2);
    put(file, 0x58 + 96 + 32, std::uint32_t(file.size()), 4);
    put(file, 0x58 + 96 + 36, std::uint32_t(entry.size()), 4);
    return file + entry;
}

// The headers above with one 512-byte section, the shape the resource writer
// adds a resource section to.
std::string pe_section_image() {
    std::string image = pe_headers_image();
    image.resize(0x400, '\0');
    put(image, 0x46, 1, 2);               // one section
    put(image, 0x58 + 32, 0x1000, 4);     // section alignment
    put(image, 0x58 + 36, 0x200, 4);      // file alignment
    put(image, 0x58 + 56, 0x2000, 4);     // size of image
    put(image, 0x58 + 60, 0x200, 4);      // size of headers
    image.replace(0x138, 5, ".text");
    put(image, 0x138 + 8, 0x200, 4);
    put(image, 0x138 + 12, 0x1000, 4);
    put(image, 0x138 + 16, 0x200, 4);
    put(image, 0x138 + 20, 0x200, 4);
    return image;
}

std::string group_naming(std::uint16_t first, std::uint16_t count) {
    std::string out(6 + 14 * count, '\0');
    put(out, 2, 1, 2);
    put(out, 4, count, 2);
    for (std::uint16_t i = 0; i < count; ++i) {
        out[6 + 14 * i] = out[7 + 14 * i] = 16;
        put(out, 6 + 14 * i + 8, 40, 4);
        put(out, 6 + 14 * i + 12, first + i, 2);
    }
    return out;
}

// Programs with faces, and the pieces of one, for the PE readers.
std::vector<std::pair<std::string, std::string>> pe_seeds() {
    const auto key = resource_key::number;
    const std::string version = version_block({{"ProductName", "Acme"}, {"FileVersion", "1.2"}});
    const std::string icon = png_picture(2, 2, 0x112233FF);
    const std::vector<resource_item> face = {
        {key(14), key(3), 0x409, group_naming(1, 2), 0},
        {key(3), key(1), 0x409, icon, 0},
        {key(3), key(2), 0x409, std::string(40, 'i'), 0},
        {key(16), key(1), 0x409, version, 0},
        {key(24), key(1), 0x409, "<assembly/>", 0},
        {{std::nullopt, u"NAMED"}, {std::nullopt, u"name"}, 0, "named", 0},
    };
    const std::string with_face = with_resources(pe_section_image(), face).bytes;
    return {
        {"no_resources", pe_section_image()},
        {"face", with_face},
        {"manifest_only", with_resources(pe_section_image(), {{key(24), key(1), 0, "<assembly/>", 0}}).bytes},
        {"signed_face", signed_with(with_face, std::string(48, '\x30'))},
        {"icon_file", icon_file_bytes({{2, 2, icon}, {16, 16, std::string(40, 'd')}})},
        {"version_block", version},
    };
}

void write_seeds(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& seeds) {
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_seed_corpus DIR [PE_DIR]\n");
        return 2;
    }
    const std::string signed_tail = std::string(1, '\0') + std::string(40, '\x30');
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"empty", builder().build()},
        {"one_file", builder().file(L"setup.exe", "program").build()},
        {"tree", builder()
                     .dir(L"bin")
                     .file(L"bin\\a.dll", "a")
                     .file(L"bin\\setup.exe", "program")
                     .dir(L"etc")
                     .file(L"etc\\rivorev.conf", "conf")
                     .dir(L"etc\\sub")
                     .file(L"empty", "")
                     .file(L"read me.txt", std::string(300, 'r'))
                     .build()},
        {"signed", builder().file(L"setup.exe", "program").build(signed_tail)},
        {"two_trailers", builder().file(L"setup.exe", "program").build() +
                             builder().file(L"other.exe", "x").build().substr(image.size())},
        {"unicode", builder()
                        .dir(L"\u00e9t\u00e9")
                        .file(L"\u00e9t\u00e9\\\U0001F600.exe", "smile")
                        .file(L"", "")
                        .build()},
        {"leaves_root", builder().file(L"..\\x", "x").file(L"a\\..\\..\\x", "x").build()},
        {"absolute", builder().file(L"C:\\x", "x").file(L"\\x", "x").file(L"/x", "x").build()},
        {"duplicate_dir", builder().dir(L"d").dir(L"d").build()},
        {"bad_kind", builder().file(L"a", "a").raw({L"b", 0, 'x', 0}).build()},
        {"data_past_end", builder().raw({L"big", 0, 'f', 100000}).build()},
        {"file_before_dir", builder().file(L"d\\f", "f").dir(L"d").build()},
        {"devices", builder()
                        .file(L"setup.exe", "program")
                        .dir(L"sub")
                        .file(L"NUL:", "x")
                        .file(L"sub\\com1 .txt", "x")
                        .file(L"CONOUT$", "x")
                        .file(std::wstring(L"nul\0.txt", 8), "x")
                        .file(L"setup.exe:stream", "x")
                        .build()},
    };
    // A signed container, and a second payload hidden in its certificate
    // table, as anyone can add without breaking the signature.
    {
        builder signed_part;
        signed_part.bytes = pe_headers_image();
        const std::string signed_file = signed_with(signed_part.file(L"setup.exe", "program").build(),
                                                    std::string(48, '\x30'));
        const std::size_t table = signed_file.size() - 56;
        builder hidden;
        hidden.bytes = signed_file;
        std::string tampered = hidden.file(L"hidden.exe", "hidden").build();
        tampered.append((8 - tampered.size() % 8) % 8, '\0');
        put(tampered, 0x58 + 96 + 36, std::uint32_t(tampered.size() - table), 4);
        put(tampered, table, std::uint32_t(tampered.size() - table), 4);
        seeds.emplace_back("signed_pe_hiding_a_payload", tampered);
    }
    write_seeds(argv[1], seeds);
    if (argc == 3)
        write_seeds(argv[2], pe_seeds());
    return 0;
}
