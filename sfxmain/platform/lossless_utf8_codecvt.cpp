/*
 * Converts between UTF-8 bytes and 32-bit wide characters for a std::codecvt facet, one character
 * per step, through the shared pair decode_utf8_character and encode_utf8_character. Reading stops
 * when input or output runs out. Writing stops as partial when a character's bytes would not fit,
 * or as error when the encoder refuses one. The facet keeps no shift state.
 */
#include "platform/lossless_utf8_codecvt.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "main/utf16.h"

namespace platform {

static_assert(sizeof(wchar_t) == 4, "one wide character holds any character here");

lossless_utf8_codecvt::result lossless_utf8_codecvt::do_in(
    std::mbstate_t&, const char* from, const char* from_end, const char*& from_next,
    wchar_t* to, wchar_t* to_end, wchar_t*& to_next) const {
    while (from < from_end && to < to_end) {
        char32_t c;
        // The decoder takes at least one byte per call, so the loop always advances, even on bytes
        // that are not UTF-8.
        from += decode_utf8_character(from, from_end, c);
        *to++ = static_cast<wchar_t>(c);
    }
    from_next = from;
    to_next = to;
    return from == from_end ? ok : partial;
}

lossless_utf8_codecvt::result lossless_utf8_codecvt::do_out(
    std::mbstate_t&, const wchar_t* from, const wchar_t* from_end, const wchar_t*& from_next,
    char* to, char* to_end, char*& to_next) const {
    result outcome = ok;
    for (; from < from_end; ++from) {
        // Each character is encoded into scratch first, so a character without room is left whole,
        // and from_next points at it.
        std::string bytes;
        try {
            encode_utf8_character(static_cast<char32_t>(*from), bytes);
        } catch (const std::range_error&) {
            outcome = error;
            break;
        }
        if (static_cast<std::size_t>(to_end - to) < bytes.size()) {
            outcome = partial;
            break;
        }
        to = std::copy(bytes.begin(), bytes.end(), to);
    }
    from_next = from;
    to_next = to;
    return outcome;
}

lossless_utf8_codecvt::result lossless_utf8_codecvt::do_unshift(std::mbstate_t&, char* to, char*,
                                                                char*& to_next) const {
    to_next = to;
    return noconv;
}

int lossless_utf8_codecvt::do_length(std::mbstate_t&, const char* from, const char* from_end,
                                     std::size_t max) const {
    const char* at = from;
    for (std::size_t produced = 0; at < from_end && produced < max; ++produced) {
        char32_t c;
        at += decode_utf8_character(at, from_end, c);
    }
    // Returns bytes, not characters: for "é" followed by "a" and max 1, this is 2.
    return static_cast<int>(at - from);
}

}  // namespace platform
