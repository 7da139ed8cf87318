/*
 * Takes the icon group and the version resource from a program image, for the container to copy.
 * read_program_face parses the PE headers and the resource tree first; a pe_format_error there
 * gives up on both parts. The icon and the version are then each read in their own try, so a
 * failure drops only that part and adds a problem line. read_icon copies the group's directory,
 * then each image it names, with a cap per image and a cap on their total.
 */
#include "program_face.h"

#include <algorithm>
#include <stdexcept>

#include "pe_resources.h"
#include "version_info.h"

namespace {

// The first group in resource order, as Explorer picks it; its first language.
icon_group read_icon(const byte_window& file, const pe_image& image, const resource_tree& tree,
                     const resource_entry& group_entry) {
    icon_group group;
    // A group with a string name is recorded as number 1.
    group.name = group_entry.name.id.value_or(1);
    group.language = group_entry.language;
    // The group directory itself is capped at 64 KiB.
    group.directory = read_resource(file, image, group_entry, 64 * 1024, "icon group").data;
    std::uint64_t total = 0;
    for (std::uint16_t id : icon_group_members(group.directory)) {
        // An id listed twice is read once; the second listing is skipped.
        if (std::any_of(group.images.begin(), group.images.end(), [id](const icon_image& i) { return i.id == id; }))
            continue;
        // Each image is looked up by number among RT_ICON entries, taking its first language.
        const resource_entry* member = tree.find(resource_types::icon, id);
        if (!member)
            throw std::runtime_error("its icon group names image " + std::to_string(id) +
                                     ", which it does not have");
        icon_image image_of_member{id, read_resource(file, image, *member, largest_icon_image, "icon image").data};
        total += image_of_member.data.size();
        // The running total is checked before the image is kept, so a set of images over 32 MiB
        // adds none past the limit.
        if (total > largest_icon_total)
            throw std::runtime_error("its icon images are larger than 32 MiB together");
        group.images.push_back(std::move(image_of_member));
    }
    return group;
}

}  // namespace

face_reading read_program_face(byte_source& program) {
    face_reading reading;
    const byte_window file(program);
    std::optional<pe_image> image;
    resource_tree tree;
    try {
        image = read_pe_image(file);
        // Not a PE image: nothing is taken and no problem is recorded, only windows_program stays
        // false.
        if (!image)
            return reading;
        reading.windows_program = true;
        tree = read_resource_tree(file, *image);
    } catch (const pe_format_error& error) {
        reading.problems.push_back(std::string(error.what()) + ": neither its icon nor its version information is taken");
        return reading;
    }
    if (const resource_entry* group = tree.find(resource_types::group_icon)) {
        try {
            reading.face.icon = read_icon(file, *image, tree, *group);
        } catch (const std::runtime_error& error) {
            reading.problems.push_back(std::string(error.what()) + ": its icon is not taken");
        }
    }
    if (const resource_entry* version = tree.find(resource_types::version)) {
        try {
            version_resource taken{version->language,
                                   read_resource(file, *image, *version, largest_version_block,
                                                 "version information")
                                       .data};
            // Its result is not kept. A block it rejects reaches the catch below, and the version
            // is left out.
            read_version_strings(taken.data);
            reading.face.version = std::move(taken);
        } catch (const std::runtime_error& error) {
            reading.problems.push_back(std::string(error.what()) + ": its version information is not taken");
        }
    }
    return reading;
}
