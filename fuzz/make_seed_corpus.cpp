// Writes the fuzz seed corpus: small containers that reach every part of the
// reader and the extraction, built with the container tool's own writer.
// Usage: make_seed_corpus DIR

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIR\n");
        return 2;
    }
    const std::string signed_tail = std::string(1, '\0') + std::string(40, '\x30');
    const std::vector<std::pair<std::string, std::string>> seeds = {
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
    };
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
