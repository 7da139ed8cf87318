#include "launcher_face.h"

#include <boost/filesystem/operations.hpp>

#include "image_file.h"
#include "pe_manifest.h"
#include "resource_section_writer.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// An .ico holds at most the images a program's icon may; anything larger is
// no icon anyone means to show.
constexpr std::uint64_t largest_icon_file = largest_icon_total + 64 * 1024;

std::string whole_file(const fs::path& file, std::uint64_t largest, const std::string& too_large) {
    image_file image(file);
    byte_source& source = image.source();
    if (source.size() > largest)
        throw tool_error(file.string(), too_large);
    std::string bytes(static_cast<std::size_t>(source.size()), '\0');
    source.read(0, &bytes[0], bytes.size());
    return bytes;
}

icon_group icon_from_file(const fs::path& file) {
    boost::system::error_code error;
    if (!fs::is_regular_file(file, error))
        throw tool_error(file.string(), "--icon takes an .ico file; this is no regular file");
    try {
        return read_icon_file(
            whole_file(file, largest_icon_file, "--icon takes an .ico file; this one is larger than any icon"));
    } catch (const tool_error&) {
        throw;
    } catch (const std::exception& error) {
        throw tool_error(file.string(), std::string("--icon takes an .ico file: ") + error.what());
    }
}

// The program's icon and version information; what is malformed is left out
// and said in the plan's warnings.
program_face face_of_program(container_plan& plan) {
    const std::optional<fs::path> program = plan.program_source();
    if (!program)
        return {};
    image_file image(*program);
    face_reading reading = read_program_face(image.source());
    for (const std::string& problem : reading.problems)
        plan.warnings.push_back(program->string() + ": " + problem + "; the launcher's own stays");
    return std::move(reading.face);
}

// The stub as the in-place staging would write it: its manifest with the
// level chosen, its checksum zero.
std::string patched_stub(const container_plan& plan) {
    const std::string changed = "the launcher changed while it was being packed";
    std::string bytes = whole_file(plan.stub, plan.stub_size, changed);
    if (bytes.size() != plan.stub_size)
        throw tool_error(plan.stub.string(), changed);
    for (const container_plan::patch& change : plan.stub_patches) {
        if (change.offset + change.bytes.size() > bytes.size())
            throw tool_error(plan.stub.string(), changed);
        bytes.replace(static_cast<std::size_t>(change.offset), change.bytes.size(), change.bytes);
    }
    return bytes;
}

}  // namespace

bool stage_launcher_face(container_plan& plan, const pack_request& request) {
    if (!plan.level.windows_launcher) {
        if (request.icon)
            throw tool_error(plan.stub.string(), "the launcher is no Windows program, so it shows no icon");
        return false;
    }
    program_face face;
    if (!request.keep_launcher_resources)
        face = face_of_program(plan);
    if (request.icon)
        face.icon = icon_from_file(*request.icon);
    if (!face.icon && !face.version)
        return false;

    const std::string stub = patched_stub(plan);
    rebuilt_image rebuilt;
    try {
        memory_source source(stub);
        const byte_window window(source);
        const std::optional<pe_image> image = read_pe_image(window);
        const std::optional<pe_manifest> manifest = image ? read_manifest(window, *image) : std::nullopt;
        if (!manifest)
            throw pe_format_error("it has no manifest to keep");
        rebuilt = launcher_with_face(stub, manifest->text, face);
    } catch (const pe_format_error& error) {
        throw tool_error(plan.stub.string(), std::string("the launcher's resources cannot be rebuilt: ") +
                                                 error.what() + " (--keep-launcher-resources packs it as it is)");
    }
    // Zeros in place of the checksum while the container is written; the sum
    // over the whole file goes there at the end.
    rebuilt.bytes.replace(static_cast<std::size_t>(rebuilt.checksum_field), 4, std::string(4, '\0'));
    plan.stub_patches.clear();
    plan.checksum_field = rebuilt.checksum_field;
    plan.stub_size = rebuilt.bytes.size();
    plan.stub_image = std::move(rebuilt.bytes);
    return true;
}
