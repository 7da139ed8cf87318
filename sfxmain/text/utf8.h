#ifndef SFX_TEXT_UTF8_H
#define SFX_TEXT_UTF8_H

// UTF-8 for file names, arguments and variables: the one pair every such text
// goes through. Bytes that are not UTF-8 are carried, each on its own, as the
// lone surrogates U+DC80..U+DCFF and written back as the same bytes, so no
// name or value is lost or refused on the way through. Other unpaired
// surrogates have no bytes to stand for: to_utf8 raises std::range_error for
// them. Wide text is UTF-16 where wchar_t is 16 bits wide, one character per
// unit where it is 32.

#include <cstddef>
#include <string>

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

// The same, one character at a time, for a conversion facet. decode takes the
// character at [from, end) and returns the bytes it took (at least one); a byte
// that begins no valid sequence comes back as its carried surrogate. encode
// appends the bytes of c.
std::size_t decode_utf8_character(const char* from, const char* end, char32_t& c);
void encode_utf8_character(char32_t c, std::string& out);

// One character of wide text at [from, end): a surrogate pair where wchar_t is
// 16 bits wide becomes its character, a lone surrogate stays as it is. Returns
// the units it took (at least one).
std::size_t decode_wide_character(const wchar_t* from, const wchar_t* end, char32_t& c);
// The units of c in wide text (one, or a surrogate pair where wchar_t is 16
// bits wide); returns the count.
int wide_units(char32_t c, wchar_t units[2]);

// Whether c is a byte carried by decode_utf8_character.
bool is_carried_byte(char32_t c);

// Whether text is UTF-8 throughout, with nothing that needs carrying.
bool is_utf8(const std::string& text);

#endif
