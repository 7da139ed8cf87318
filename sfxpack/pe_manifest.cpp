/*
 * Looks up the process manifest (RT_MANIFEST, resource number 1, first language) in the resource
 * tree, then copies its bytes with their offset, capped at largest_manifest.
 */
#include "pe_manifest.h"

#include "pe_resources.h"

namespace {
constexpr std::uint16_t process_manifest = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
}

std::optional<pe_manifest> read_manifest(const byte_window& file, const pe_image& image) {
    const resource_tree tree = read_resource_tree(file, image);
    const resource_entry* entry = tree.find(resource_types::manifest, process_manifest);
    if (!entry)
        return std::nullopt;
    const resource_bytes bytes = read_resource(file, image, *entry, largest_manifest, "manifest");
    return pe_manifest{bytes.offset, bytes.data};
}
