#ifndef SFXPACK_PACKED_TREE_H
#define SFXPACK_PACKED_TREE_H

// The items of a directory in the order a container lists them: each
// directory's entries in ascending UTF-16 order, a directory's element directly
// before its contents, depth first.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "tool_system.h"

struct packed_item {
    std::wstring item_path;          // backslash-separated, relative to the tree
    boost::filesystem::path source;  // where the bytes come from
    char kind;                       // 'f' or 'd'
    std::uint64_t size;              // 0 for a directory
    tool_system::file_identity identity = {};  // a file's, as listed
};

struct tree_listing {
    std::vector<packed_item> items;
    // What a container cannot carry, one line each ("PATH: why"): symbolic
    // links, special files, names Windows cannot hold or the catalogue cannot
    // store. Such entries are left out of items.
    std::vector<std::string> problems;
};

// Lists the whole tree, its problems included; raises tool_error only when
// the tree itself cannot be read.
tree_listing collect_tree(const boost::filesystem::path& root);

// True for a character that changes how a terminal or a dialog shows the
// text around it: a C1 control, a bidirectional override or isolate.
bool disguises_text(wchar_t c);

// Why one name cannot travel in a container to a Windows file system; empty
// when it can.
std::string windows_name_problem(const std::wstring& name);

#endif
