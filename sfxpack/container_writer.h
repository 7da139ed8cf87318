#ifndef SFXPACK_CONTAINER_WRITER_H
#define SFXPACK_CONTAINER_WRITER_H

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "main/container.h"
#include "packed_tree.h"

// Everything a container will hold, worked out before a byte is written, so
// that a refusal never leaves anything behind.
struct container_plan {
    boost::filesystem::path stub;
    std::uint64_t stub_size = 0;
    unsigned stub_mode = 0;           // permission bits the output takes over
    std::vector<packed_item> items;   // in catalogue order
    std::list<SFXElement> elements;   // one per item
    std::string catalogue;
    std::uint32_t catalogue_offset = 0;

    // Bytes of the stub replaced as it is copied (the launcher's manifest).
    struct patch {
        std::uint64_t offset;
        std::string bytes;
    };
    std::vector<patch> stub_patches;
    // A PE stub's CheckSum field: the checksum of the whole container goes there.
    std::optional<std::uint64_t> checksum_field;

    std::uint64_t container_size() const { return catalogue_offset + catalogue.size() + 32; }
};

// Reads the stub's size and the tree; raises tool_error for what the format
// cannot carry.
container_plan plan_container(const boost::filesystem::path& stub,
                              const boost::filesystem::path& tree);

// Told the number of bytes written so far, after every chunk.
using progress_callback = std::function<void(std::uint64_t written)>;

// Writes the stub's bytes, the items, the catalogue and the trailer. The output
// appears whole or not at all: it is written beside its final name and renamed
// into place once complete. Raises tool_error.
void write_container(const container_plan& plan, const boost::filesystem::path& output,
                     const progress_callback& progress = {});

// The file the launcher will start, among the plan's items.
std::optional<boost::filesystem::path> program_source(const container_plan& plan);

// plan_container, the program's own execution level staged, then write_container.
void pack_container(const boost::filesystem::path& stub, const boost::filesystem::path& tree,
                    const boost::filesystem::path& output);

#endif
