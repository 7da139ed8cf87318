#ifndef SFXPACK_VERSION_INFO_H
#define SFXPACK_VERSION_INFO_H

// A version resource (RT_VERSION): the block Windows reads for a file's
// Properties, its description in Task Manager and the elevation prompt.
// Taken from programs that came from anyone: every length is bounded by the
// block, and the nesting is walked to its fixed depth without recursion.

#include <stdexcept>
#include <string>

// The strings people see, from the first string table, in UTF-8; empty where
// the table has none.
struct version_strings {
    std::string file_description;
    std::string product_name;
    std::string company_name;
    std::string file_version;
    std::string product_version;
};

// Raises std::runtime_error with one line when the block is not a well-formed
// VS_VERSIONINFO: cut short, lengths out of range, no fixed file information.
version_strings read_version_strings(const std::string& block);

#endif
