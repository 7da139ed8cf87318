#ifndef SFXPACK_PROGRAM_CHOICE_H
#define SFXPACK_PROGRAM_CHOICE_H

// Which packed file the launcher starts. The launcher starts the first .exe
// file in catalogue order, and the format lets the packer choose that order
// (a directory before its contents is all it asks), so the packer chooses the
// program and puts it first.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "packed_tree.h"

// True for a name the launcher takes for a program: its extension is .exe in
// any letter case.
bool is_program_name(const std::wstring& item_path);

// The index of the program among items: the one named (a path inside the
// tree, with "/" or "\" between its components), else the .exe file nearest
// the root, else among equally near ones the one named setup.exe or
// install.exe. Empty when the tree holds no .exe file. Raises tool_error when
// the named file is no program of the tree, or when the choice is ambiguous
// (naming the candidates).
std::optional<std::size_t> choose_program(const std::vector<packed_item>& items,
                                          const std::optional<std::string>& named,
                                          const boost::filesystem::path& tree);

// Puts the program where the launcher looks first: its directories, then it,
// then every other item in the order it had.
void put_program_first(std::vector<packed_item>& items, std::size_t program);

#endif
