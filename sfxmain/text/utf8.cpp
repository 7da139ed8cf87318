/*
 * Converts between UTF-8 and wide text so that any byte string survives the round trip. A byte
 * that begins no valid sequence is carried as U+DC80..U+DCFF and written back as that same byte.
 * decode_utf8_character and encode_utf8_character work one character at a time, and
 * decode_wide_character and wide_units join and split surrogate pairs where wchar_t is 16 bits.
 * to_utf8, from_utf8 and is_utf8 are loops over these. Encoding throws range_error for any other
 * lone surrogate or for a value past U+10FFFF.
 */
#include "text/utf8.h"

#include <stdexcept>

namespace {

constexpr bool wide_is_utf16 = sizeof(wchar_t) == 2;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A byte that is not UTF-8 travels as U+DC80..U+DCFF: those lone surrogates
// can never come from valid UTF-8, so the way back is unambiguous.
char32_t escaped_byte(unsigned char byte) { return 0xDC00 + byte; }

}  // namespace

bool is_carried_byte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

std::size_t decode_utf8_character(const char* from, const char* end, char32_t& c) {
    const auto lead = static_cast<unsigned char>(*from);
    // A byte that begins no valid sequence stands for itself.
    c = escaped_byte(lead);
    int extra = 0;
    char32_t value = 0;
    // ASCII is taken as is, so only bytes 0x80..0xFF are ever carried.
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07, extra = 3;
    } else {
        return 1;
    }
    // The lead needs extra bytes after it. For example, 0xE2 with only two bytes left gives end -
    // from = 2, which is not enough, so only the lead is carried.
    if (end - from <= extra)
        return 1;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(from[k]);
        if ((next & 0xC0) != 0x80)
            return 1;
        value = (value << 6) | (next & 0x3F);
    }
    // The smallest value each length may encode. For example, C0 80 gives 0, below 0x80, so C0
    // becomes U+DCC0, and the lone 80 that follows is then carried as U+DC80.
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms and encoded surrogates are not UTF-8: carried byte by
    // byte, they come back exactly as they were.
    if (value < least[extra] || value >= 0x110000 || is_high_surrogate(value) ||
        is_low_surrogate(value))
        return 1;
    c = value;
    return 1 + extra;
}

void encode_utf8_character(char32_t c, std::string& out) {
    // This is tested before the surrogate check below, so carried bytes are written back rather
    // than thrown on.
    if (is_carried_byte(c)) {
        out += static_cast<char>(c - 0xDC00);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For U+00E9: 0xE9 >> 6 = 3 gives C3, and 0xE9 & 0x3F = 0x29 gives A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (is_high_surrogate(c) || is_low_surrogate(c))
            throw std::range_error("unpaired surrogate");
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        throw std::range_error("character out of range");
    }
}

std::size_t decode_wide_character(const wchar_t* from, const wchar_t* end, char32_t& c) {
    c = static_cast<char32_t>(*from);
    // A lone unit, including a carried byte, passes through as its own value.
    if (wide_is_utf16 && is_high_surrogate(c) && end - from > 1 &&
        is_low_surrogate(static_cast<char32_t>(from[1]))) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(from[1]) - 0xDC00);
        return 2;
    }
    return 1;
}

int wide_units(char32_t c, wchar_t units[2]) {
    if (wide_is_utf16 && c >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        return 2;
    }
    units[0] = static_cast<wchar_t>(c);
    return 1;
}

std::string to_utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    const wchar_t* const end = text.data() + text.size();
    for (const wchar_t* at = text.data(); at < end;) {
        char32_t c;
        at += decode_wide_character(at, end, c);
        encode_utf8_character(c, out);
    }
    return out;
}

std::wstring from_utf8(const std::string& text) {
    std::wstring out;
    // Each byte yields at most one wide character, so the input size is a fair first reserve.
    out.reserve(text.size());
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        char32_t c;
        at += decode_utf8_character(at, end, c);
        wchar_t units[2];
        out.append(units, wide_units(c, units));
    }
    return out;
}

// True for the empty string. Otherwise it is true only when no byte had to be carried, which means
// the whole text decoded as UTF-8 without overlong forms or surrogates.
bool is_utf8(const std::string& text) {
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        char32_t c;
        at += decode_utf8_character(at, end, c);
        if (is_carried_byte(c))
            return false;
    }
    return true;
}
