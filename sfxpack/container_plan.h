#ifndef SFXPACK_CONTAINER_PLAN_H
#define SFXPACK_CONTAINER_PLAN_H

// Everything a container will hold, worked out before a byte is written, so
// that a refusal never leaves anything behind. The only way to a plan is
// plan_container, which applies every rule of what may be packed: whoever
// writes a container (the tool's pack, the tests) goes through the same ones.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "execution_level.h"
#include "main/container.h"
#include "packed_tree.h"

// What the one who packs asks for.
struct pack_request {
    boost::filesystem::path stub;
    boost::filesystem::path tree;
    boost::filesystem::path output;
    std::optional<std::string> program;    // its path inside the tree; empty: pack chooses
    std::optional<execution_level> level;  // empty: the program's own
    bool allow_no_program = false;
    std::optional<boost::filesystem::path> icon;  // an .ico whose images become the container's icon
    bool keep_launcher_resources = false;         // the launcher's own icon and version, not the program's
};

// What pack decided for the launcher.
struct launcher_level_choice {
    bool windows_launcher = false;        // a PE image, which can carry a level
    std::optional<execution_level> level; // what its manifest will ask for; empty without a manifest
};

class container_plan {
public:
    boost::filesystem::path stub;
    boost::filesystem::path output;
    std::uint64_t stub_size = 0;
    std::vector<packed_item> items;   // in catalogue order
    std::list<SFXElement> elements;   // one per item
    std::string catalogue;
    std::uint32_t catalogue_offset = 0;

    std::optional<std::wstring> program;  // the item the launcher will start
    launcher_level_choice level;

    // Bytes of the stub replaced as it is copied (the launcher's manifest).
    struct patch {
        std::uint64_t offset;
        std::string bytes;
    };
    std::vector<patch> stub_patches;
    // A PE stub's CheckSum field: the checksum of the whole container goes there.
    std::optional<std::uint64_t> checksum_field;
    // The launcher rebuilt with the container's icon and version information,
    // written in place of the stub and its patches; stub_size and
    // checksum_field are its own.
    std::optional<std::string> stub_image;
    // What pack says but does not refuse: a part of the program's face left out.
    std::vector<std::string> warnings;

    std::uint64_t container_size() const { return catalogue_offset + catalogue.size() + 32; }

    // Where the bytes of the program come from.
    std::optional<boost::filesystem::path> program_source() const;

private:
    container_plan() = default;
    friend container_plan plan_container(const pack_request& request);
};

// Reads the stub and the tree and decides everything; raises tool_error, or
// tool_problems with every problem of the tree, for what cannot be packed.
container_plan plan_container(const pack_request& request);

#endif
