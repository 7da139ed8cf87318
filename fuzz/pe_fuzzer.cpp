// Feeds arbitrary bytes to the container tool's readers of programs that come
// from anyone: the PE model, the launcher's own header reader and certificate
// table bound, the resource tree, the program's face (icon group, images,
// version information), the manifest, icon files, version blocks and the
// image check. Their failures are exceptions with one line; anything else is
// a finding. Where the bytes make an image with a face, the face is written
// into that image and must read back the same, with no problem found: what
// pack writes, verify and the next pack must read.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "icon_file.h"
#include "image_check.h"
#include "main/pe_image.h"
#include "pe_manifest.h"
#include "program_face.h"
#include "resource_section_writer.h"
#include "version_info.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "finding: %s\n", what);
        std::abort();
    }
}

bool same_face(const program_face& a, const program_face& b) {
    if (a.icon.has_value() != b.icon.has_value() || a.version.has_value() != b.version.has_value())
        return false;
    if (a.version && (a.version->data != b.version->data || a.version->language != b.version->language))
        return false;
    if (!a.icon)
        return true;
    if (a.icon->directory != b.icon->directory || a.icon->images.size() != b.icon->images.size())
        return false;
    for (std::size_t i = 0; i < a.icon->images.size(); ++i) {
        if (a.icon->images[i].id != b.icon->images[i].id || a.icon->images[i].data != b.icon->images[i].data)
            return false;
    }
    return true;
}

void read_everything(const std::string& bytes) {
    std::istringstream in(bytes);
    certificate_table_within(read_pe_headers(in), bytes.size());
    require(in.good(), "the launcher's reader left its stream failed");

    memory_source source(bytes);
    const byte_window file(source);
    image_problems(source);
    try {
        if (const std::optional<pe_image> image = read_pe_image(file))
            read_manifest(file, *image);
    } catch (const pe_format_error&) {
    }
    try {
        read_icon_file(bytes);
    } catch (const std::runtime_error&) {
    }
    try {
        read_version_strings(bytes);
    } catch (const std::runtime_error&) {
    }
}

void write_face_back(const std::string& bytes, const face_reading& reading) {
    const program_face& face = reading.face;
    rebuilt_image rebuilt;
    try {
        rebuilt = launcher_with_face(bytes, "<assembly/>", face);
    } catch (const pe_format_error&) {
        return;
    }
    memory_source again(rebuilt.bytes);
    const face_reading back = read_program_face(again);
    // The image's own malformed parts stay where the face has none.
    if (reading.problems.empty())
        require(back.problems.empty(), "a written face reads back with a problem");
    program_face taken = back.face;
    if (!face.icon)
        taken.icon.reset();
    if (!face.version)
        taken.version.reset();
    require(same_face(taken, face), "a written face reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    read_everything(bytes);
    memory_source source(bytes);
    const face_reading reading = read_program_face(source);
    if (reading.face.icon || reading.face.version)
        write_face_back(bytes, reading);
    return 0;
}
