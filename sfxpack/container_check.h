#ifndef SFXPACK_CONTAINER_CHECK_H
#define SFXPACK_CONTAINER_CHECK_H

// The rules the launcher relies on without checking them, and what it will do
// with a catalogue: shared by verify, extract and pack.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "main/container.h"

struct check_problem {
    static constexpr std::size_t whole_container = static_cast<std::size_t>(-1);
    std::size_t item;  // catalogue index, or whole_container
    std::string why;
};

// What can be judged from the list alone: kinds, paths that leave the
// workspace or that Windows cannot hold, each directory before its contents,
// no two paths that Windows would take for one. names[i] names item i where a
// message refers to it from another item.
std::vector<check_problem> check_catalogue(const std::list<SFXElement>& elements,
                                           const std::vector<std::string>& names);

// Where the data lies: offsets and sizes not negative, each file's data before
// the catalogue and, when the image's end is known, behind the image.
std::vector<check_problem> check_placement(const std::list<SFXElement>& elements,
                                           std::uint32_t catalogue_offset,
                                           std::optional<std::uint64_t> image_end);

// What the launcher composes from the catalogue, relative to its workspace:
// "" is the workspace itself, components are joined by backslashes.
struct launch_plan {
    std::optional<std::wstring> program;  // the first .exe file in catalogue order
    std::vector<std::wstring> path;       // PATH, in the order the Windows launcher gives it
    std::optional<std::wstring> deploy;   // RIVOREV_DEPLOY
};

// Asks the launcher's own environment code, so the tool can never disagree
// with the launcher about which program starts.
launch_plan plan_launch(const std::list<SFXElement>& elements);

// A stored path for a message or a listing: UTF-8, with control characters
// (C0, DEL and C1, which terminals obey), the bidirectional overrides and
// isolates (which make text read in another order) and unpaired surrogates
// escaped, so that every item stays on one line and reads as it is.
std::string printable_path(const std::wstring& path);

// The same for text the tool prints that came from elsewhere (a file name,
// a message naming one); bytes that are not UTF-8 are escaped one by one.
std::string printable_text(const std::string& text);

// "<workspace>" followed by the relative path, as a user reads it.
std::string in_workspace(const std::wstring& relative);

#endif
