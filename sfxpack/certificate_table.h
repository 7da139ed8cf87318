#ifndef SFXPACK_CERTIFICATE_TABLE_H
#define SFXPACK_CERTIFICATE_TABLE_H

// What a signed container carries in and behind its certificate table besides
// the signatures. The signature does not cover the table, so anything else
// there (a second payload with its own trailer, say) was put in after signing
// or was never vouched for.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "main/pe_image.h"

// One sentence per finding; empty when the table holds its signatures, their
// alignment padding, and nothing else, and nothing follows it.
std::vector<std::string> certificate_table_problems(const boost::filesystem::path& file,
                                                    const file_range& table);

#endif
