/*
 * Converts between the catalogue's UTF-16 code units and wide strings, and orders wide strings as
 * their UTF-16 forms would sort. Where wchar_t is 16 bits, units pass through unchanged. Where it
 * is 32 bits, decoding joins a surrogate pair into one character, while encoding and comparison
 * split any character above U+FFFF back into a pair through utf16_units.
 */
#include "text/utf16.h"

namespace {

constexpr bool wide_is_utf16 = sizeof(wchar_t) == 2;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code units of one character as UTF-16 would store it; returns the count.
int utf16_units(wchar_t c, char16_t units[2]) {
    const auto code = static_cast<char32_t>(c);
    if (wide_is_utf16 || code < 0x10000) {
        units[0] = static_cast<char16_t>(code);
        return 1;
    }
    // For U+1F600, v is 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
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
        char32_t unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        // Pairs are joined only where wchar_t is 32 bits. A high surrogate that is the last unit,
        // or is not followed by a low one, stays a lone character. The i + 1 check keeps the read
        // of next inside the given units.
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

bool utf16_less::operator()(const std::wstring& a, const std::wstring& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        char16_t ua[2] = {}, ub[2] = {};
        const int na = utf16_units(a[i], ua);
        const int nb = utf16_units(b[i], ub);
        // Comparing units rather than characters matters here: a character above U+FFFF leads with
        // 0xD800..0xDBFF, so it sorts before U+E000..U+FFFF even though its value is larger.
        if (ua[0] != ub[0])
            return ua[0] < ub[0];
        // Same leading unit but different characters: both are pairs.
        return na == 2 && nb == 2 && ua[1] < ub[1];
    }
    // With an equal common part, the shorter string sorts first; equal strings are not less.
    return a.size() < b.size();
}
