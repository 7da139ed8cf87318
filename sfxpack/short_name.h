#ifndef SFXPACK_SHORT_NAME_H
#define SFXPACK_SHORT_NAME_H

#include <string>
#include <vector>

// True when alias has the shape of a short (8.3) name that Windows or Wine may
// give long_name in the same directory: "LONGFI~1.TXT", "LO1A2B~1.TXT" or Wine's
// "LONG~ABC.TXT" for "longfilename.txt". Opening the alias then opens the long
// name's file, so two items so named overwrite each other. Letter case is
// ignored, as Windows ignores it.
bool could_be_short_name_of(const std::wstring& alias, const std::wstring& long_name);

// The same question for a whole directory at once: alias could be the short
// name of long_name exactly when the two lists share a key, so a map from the
// long names' keys answers every alias in one look-up each.
// Empty when the name has no alias shape:
std::vector<std::wstring> alias_keys(const std::wstring& alias);
// Empty when the name needs no alias, being a short name itself:
std::vector<std::wstring> long_name_keys(const std::wstring& long_name);

#endif
