#ifndef SFXPACK_CONTAINER_WRITER_H
#define SFXPACK_CONTAINER_WRITER_H

#include <boost/filesystem/path.hpp>

// Writes the stub's bytes, the tree's items, the catalogue and the trailer to
// output. The output appears whole or not at all: it is written beside its
// final name and renamed into place once complete. Raises tool_error.
void pack_container(const boost::filesystem::path& stub, const boost::filesystem::path& tree,
                    const boost::filesystem::path& output);

#endif
