#ifndef SFXPACK_CATALOGUE_WRITER_H
#define SFXPACK_CATALOGUE_WRITER_H

// Writes the catalogue as the version-8 text archive the launcher reads. Boost
// can only write its own, newer version, so the tokens are put down here.

#include <cstdint>
#include <list>
#include <string>

#include "main/container.h"

// The catalogue's bytes, closing line feed included.
std::string write_catalogue(const std::list<SFXElement>& elements);

// The 32-byte trailer: the signature and the catalogue offset, little-endian.
std::string write_trailer(std::uint32_t catalogue_offset);

#endif
