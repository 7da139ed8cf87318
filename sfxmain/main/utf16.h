#ifndef SFX_MAIN_UTF16_H
#define SFX_MAIN_UTF16_H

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

// UTF-8 for file names, arguments and variables on POSIX: the one pair every
// such text goes through. Bytes that are not UTF-8 are carried, each on its
// own, as the lone surrogates U+DC80..U+DCFF and written back as the same
// bytes, so no name or value is lost or refused on the way through. Other
// unpaired surrogates have no bytes to stand for: to_utf8 raises
// std::range_error for them.
std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

// The same, one character at a time, for a conversion facet. decode takes the
// character at [from, end) and returns the bytes it took (at least one);
// encode appends the bytes of c.
std::size_t decode_utf8_character(const char* from, const char* end, char32_t& c);
void encode_utf8_character(char32_t c, std::string& out);

// Whether text is UTF-8 throughout, with nothing that needs carrying.
bool is_utf8(const std::string& text);

#endif
