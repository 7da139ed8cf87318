/*
 * Builds the icon and version lines that tell where a container's resources came from.
 * container_face_lines reads the launcher image's own resources, then reads the program item's
 * resources in place from its byte range in the container. The helpers compare the two: an icon
 * group must match in directory and in every image's id and data, and a version resource must
 * match byte for byte. When no item matches the program, the comparison sees an empty face and
 * each line falls back to the launcher's case.
 */
#include "container_face.h"

#include "container_check.h"
#include "image_file.h"
#include "program_face.h"
#include "version_info.h"

namespace fs = boost::filesystem;

namespace {

bool same_icon(const icon_group& a, const icon_group& b) {
    if (a.directory != b.directory || a.images.size() != b.images.size())
        return false;
    // Images are compared by position, so the same images in another order count as different.
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        if (a.images[i].id != b.images[i].id || a.images[i].data != b.images[i].data)
            return false;
    }
    return true;
}

std::string images(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " image" : " images");
}

std::string quoted(const std::string& text) { return "\"" + printable_text(text) + "\""; }

std::string version_summary(const version_resource& version) {
    // Any exception from reading the strings yields an "unreadable" summary instead of ending the
    // listing.
    try {
        const version_strings strings = read_version_strings(version.data);
        std::string details;
        const auto add = [&details](const char* label, const std::string& value) {
            if (value.empty())
                return;
            details += (details.empty() ? "" : ", ") + std::string(label) + " " + quoted(value);
        };
        add("product", strings.product_name);
        add("company", strings.company_name);
        add("file version", strings.file_version);
        add("product version", strings.product_version);
        // Empty fields are left out of the parenthesis; the description is always quoted, even
        // when empty.
        return quoted(strings.file_description) + (details.empty() ? "" : " (" + details + ")");
    } catch (const std::exception& error) {
        return "unreadable (" + printable_text(error.what()) + ")";
    }
}

std::string icon_line(const program_face& container, const program_face& program, const std::string& name) {
    if (!container.icon)
        return "icon: the launcher's own (none)";
    if (program.icon && same_icon(*container.icon, *program.icon))
        return "icon: from the program (" + name + "), " + images(container.icon->images.size());
    // The launcher has none of its own, so this one was named when packing.
    return "icon: neither the program's nor the launcher's own (" + images(container.icon->images.size()) + ")";
}

std::string version_line(const program_face& container, const program_face& program, const std::string& name) {
    if (!container.version)
        return "version: none";
    // Byte-for-byte equality with the program's resource counts as taken from the program; any
    // other resource is called the launcher's own.
    if (program.version && container.version->data == program.version->data)
        return "version: from the program (" + name + "): " + version_summary(*container.version);
    return "version: the launcher's own: " + version_summary(*container.version);
}

}  // namespace

std::vector<std::string> container_face_lines(const fs::path& container, const std::list<SFXElement>& elements,
                                              const std::optional<std::wstring>& program) {
    image_file image(container);
    const face_reading own = read_program_face(image.source());
    // A launcher that is no Windows program yields no lines at all.
    if (!own.windows_program)
        return {};
    program_face of_program;
    std::string name;
    for (const SFXElement& element : elements) {
        // Only a file item whose stored path equals program exactly and whose range is not
        // negative is read, and the first such item is used.
        if (!program || element.kind != 'f' || element.path != *program || element.offset < 0 || element.size < 0)
            continue;
        image_file packed(container, static_cast<std::uint64_t>(element.offset),
                          static_cast<std::uint64_t>(element.size));
        // Only the face is kept, not whether the item itself is a Windows program.
        of_program = read_program_face(packed.source()).face;
        name = printable_path(element.path);
        break;
    }
    return {icon_line(own.face, of_program, name), version_line(own.face, of_program, name)};
}
