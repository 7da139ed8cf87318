#ifndef SFXPACK_SIGNATURE_DIGEST_H
#define SFXPACK_SIGNATURE_DIGEST_H

// Whether a signed file is still the file that was signed. Each signature in
// its certificate table holds a digest of the file (every byte before the
// table, except the image's CheckSum field and the table's own directory
// entry); computed again, it tells a changed byte anywhere in the image, the
// items or the catalogue. Who signed, and whether Windows trusts them, is not
// judged here.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "main/pe_image.h"

struct signature_digest_check {
    enum class outcome { matches, differs, unreadable };
    outcome result = outcome::unreadable;
    // One per signature checked, nested ones included, in the order found:
    // its digest algorithm's name ("SHA-256"), and whether its digest matched.
    std::vector<std::string> algorithms;
    std::vector<bool> matched;
    std::string why;  // what could not be read, when unreadable
};

// file is a PE image whose certificate table (table) lies inside it.
signature_digest_check check_signature_digest(const boost::filesystem::path& file, const file_range& table);

// "signature digest matches (SHA-256)", for a check that matched.
std::string signature_digest_summary(const signature_digest_check& check);

// The problem a check that did not match reports, if any.
std::optional<std::string> signature_digest_problem(const signature_digest_check& check);

#endif
