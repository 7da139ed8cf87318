/*
 * Converts between wide strings, UTF-16 and UTF-8 so that invalid input survives the trip. Where
 * wchar_t is 16 bits it already holds UTF-16 units and pairs pass through; where it is wider, each
 * character is one code point and pairs are joined or split here. UTF-8 bytes that form no valid
 * sequence decode to U+DC80..U+DCFF and encode back to the same byte, so from_utf8 then to_utf8
 * gives back the input bytes. is_utf8 looks for such escapes, and utf16_less orders by UTF-16
 * units whatever the width of wchar_t.
 */
#include "main/utf16.h"

#include <stdexcept>

namespace {

constexpr bool wide_is_utf16 = sizeof(wchar_t) == 2;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A byte that is not UTF-8 travels as U+DC80..U+DCFF: those lone surrogates
// can never come from valid UTF-8, so the way back is unambiguous.
char32_t escaped_byte(unsigned char byte) { return 0xDC00 + byte; }
bool is_escaped_byte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The code units of one character as UTF-16 would store it; returns the count.
int utf16_units(wchar_t c, char16_t units[2]) {
    const auto code = static_cast<char32_t>(c);
    // With 16-bit wchar_t the unit is copied as it is, even half of a pair; otherwise U+1F600
    // gives v = 0xF600, so the pair is 0xD83D, 0xDE00.
    if (wide_is_utf16 || code < 0x10000) {
        units[0] = static_cast<char16_t>(code);
        return 1;
    }
    const char32_t v = code - 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

}  // namespace

std::wstring decode_utf16le(const unsigned char* bytes, std::size_t units) {
    std::wstring text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        // Units are little-endian: low byte first.
        char32_t unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        // Only with a wider wchar_t does a high surrogate followed by a low one join: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate is kept as its own
        // value.
        if (!wide_is_utf16 && is_high_surrogate(unit) && i + 1 < units) {
            const char32_t next = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (is_low_surrogate(next)) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

std::u16string encode_utf16(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        char16_t pair[2];
        units.append(pair, utf16_units(c, pair));
    }
    return units;
}

// UTF-16 unit order differs from code point order: U+FFFD sorts after U+1F600, because 0xFFFD is
// above that character's leading unit 0xD83D.
bool utf16_less::operator()(const std::wstring& a, const std::wstring& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        char16_t ua[2] = {}, ub[2] = {};
        const int na = utf16_units(a[i], ua);
        const int nb = utf16_units(b[i], ub);
        if (ua[0] != ub[0])
            return ua[0] < ub[0];
        // Same leading unit but different characters: both are pairs.
        return na == 2 && nb == 2 && ua[1] < ub[1];
    }
    // Equal up to the shorter length: the shorter string comes first.
    return a.size() < b.size();
}

std::size_t decode_utf8_character(const char* from, const char* end, char32_t& c) {
    // Requires from < end; at least one byte is consumed on every path.
    const auto lead = static_cast<unsigned char>(*from);
    // A byte that begins no valid sequence stands for itself.
    c = escaped_byte(lead);
    int extra = 0;
    char32_t value = 0;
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
    // A sequence cut off by end yields only its lead byte, escaped.
    if (end - from <= extra)
        return 1;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(from[k]);
        if ((next & 0xC0) != 0x80)
            return 1;
        value = (value << 6) | (next & 0x3F);
    }
    // These are the smallest values for each length: C0 80 decodes to 0, below 0x80, so C0 travels
    // as U+DCC0 and the 80 then follows as U+DC80.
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
    // Escapes are tested first so that they are not refused below as unpaired surrogates.
    if (is_escaped_byte(c)) {
        out += static_cast<char>(c - 0xDC00);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Any other surrogate cannot be written as UTF-8 and raises range_error.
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

std::string to_utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // A pair is joined before encoding; a lone high surrogate reaches encode_utf8_character on
        // its own and raises.
        if (wide_is_utf16 && is_high_surrogate(c) && i + 1 < text.size() &&
            is_low_surrogate(static_cast<char32_t>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        }
        encode_utf8_character(c, out);
    }
    return out;
}

std::wstring from_utf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        char32_t c;
        at += decode_utf8_character(at, end, c);
        // Code points above U+FFFF become pairs; escaped bytes stay a single unit.
        if (wide_is_utf16 && c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

bool is_utf8(const std::string& text) {
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        char32_t c;
        at += decode_utf8_character(at, end, c);
        // An escape means some byte was not valid UTF-8; an empty string counts as valid.
        if (is_escaped_byte(c))
            return false;
    }
    return true;
}
