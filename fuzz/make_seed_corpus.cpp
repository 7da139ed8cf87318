// Writes the fuzz seed corpus: small containers that reach every part of the
// reader and the extraction, built with the container tool's own writer.
// Usage: make_seed_corpus DIR

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_writer.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIR\n");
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
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
