#ifndef SFX_TEXT_UTF16_H
#define SFX_TEXT_UTF16_H

// The catalogue stores text as UTF-16 code units. A wide string holds them as
// they are where wchar_t is 16 bits wide; where it is 32 bits wide, a surrogate
// pair becomes one character. These helpers keep both builds on the same text.

#include <cstddef>
#include <string>

// Decodes UTF-16 code units, least significant byte first, into wide text.
std::wstring decode_utf16le(const unsigned char* bytes, std::size_t units);

// Encodes wide text as UTF-16 code units.
std::u16string encode_utf16(const std::wstring& text);

// Orders strings by their UTF-16 code units, compared as unsigned numbers; a
// prefix sorts first. Case-sensitive.
struct utf16_less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

#endif
