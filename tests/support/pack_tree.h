#ifndef SFX_TESTS_SUPPORT_PACK_TREE_H
#define SFX_TESTS_SUPPORT_PACK_TREE_H

#include <boost/filesystem/path.hpp>

// Packs a tree as sfxpack pack does, every rule of pack applied; a tree
// without a program is packed all the same, for the tests of other things.
void pack_container(const boost::filesystem::path& stub, const boost::filesystem::path& tree,
                    const boost::filesystem::path& output);

#endif
