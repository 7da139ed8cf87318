#ifndef SFX_BENCH_TREE_WALK_H
#define SFX_BENCH_TREE_WALK_H

// Directory walks for the Windows benchmark programs, on the Windows API alone.

#include <functional>
#include <string>

// Calls visit for every entry under directory, a directory before its
// contents, with its path, its kind and its size; false when a directory cannot be
// read or visit returns false.
bool walk_tree(const std::wstring& directory,
               const std::function<bool(const std::wstring& path, bool is_directory,
                                        unsigned long long size)>& visit);

// Writes the size of every file under directory into census, one a line.
bool write_census(const std::wstring& directory, const std::wstring& census);

// Deletes directory with everything in it; false when anything stays.
bool remove_tree(const std::wstring& directory);

#endif
