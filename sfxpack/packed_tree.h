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

// Raises tool_error for what a container cannot carry: symbolic links, special
// files, and names Windows cannot hold or the catalogue cannot store.
std::vector<packed_item> collect_tree(const boost::filesystem::path& root);

// Why one name cannot travel in a container to a Windows file system; empty
// when it can.
std::string windows_name_problem(const std::wstring& name);

#endif
