/*
 * Converts between UTF-8 bytes and wide text one character at a time, using the shared helpers
 * from text/utf8.h, under the policy given at construction. do_in and do_length both go through
 * decode, so they agree on which bytes the refused policy rejects. do_out applies the same policy
 * on the wide side. The facet keeps no state between calls, so the mbstate_t arguments go unused
 * and do_unshift has nothing to write.
 */
#include "text/utf8_codecvt.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "text/utf8.h"

bool utf8_codecvt::decode(const char* from, const char* end, char32_t& c,
                          std::size_t& taken) const {
    taken = decode_utf8_character(from, end, c);
    // Under the refused policy a carried surrogate means the bytes were not UTF-8, so decoding
    // fails; taken is set in both cases.
    return policy_ == bytes_not_utf8::carried || !is_carried_byte(c);
}

utf8_codecvt::result utf8_codecvt::do_in(std::mbstate_t&, const char* from, const char* from_end,
                                         const char*& from_next, wchar_t* to, wchar_t* to_end,
                                         wchar_t*& to_next) const {
    result outcome = ok;
    while (from < from_end) {
        char32_t c;
        std::size_t taken;
        if (!decode(from, from_end, c, taken)) {
            outcome = error;
            break;
        }
        wchar_t units[2];
        const int count = wide_units(c, units);
        // A character that needs a surrogate pair is never split across calls: with one unit of
        // room left, the loop stops as partial before consuming any of its bytes.
        if (to_end - to < count) {
            outcome = partial;
            break;
        }
        to = std::copy(units, units + count, to);
        from += taken;
    }
    from_next = from;
    to_next = to;
    return outcome;
}

utf8_codecvt::result utf8_codecvt::do_out(std::mbstate_t&, const wchar_t* from,
                                          const wchar_t* from_end, const wchar_t*& from_next,
                                          char* to, char* to_end, char*& to_next) const {
    result outcome = ok;
    while (from < from_end) {
        char32_t c;
        const std::size_t taken = decode_wide_character(from, from_end, c);
        std::string bytes;
        // A carried surrogate is refused before encoding. Any other lone surrogate makes
        // encode_utf8_character throw range_error, which also ends as error, with from_next left
        // at the failing unit.
        bool refused = policy_ == bytes_not_utf8::refused && is_carried_byte(c);
        try {
            if (!refused)
                encode_utf8_character(c, bytes);
        } catch (const std::range_error&) {
            refused = true;
        }
        if (refused) {
            outcome = error;
            break;
        }
        if (static_cast<std::size_t>(to_end - to) < bytes.size()) {
            outcome = partial;
            break;
        }
        to = std::copy(bytes.begin(), bytes.end(), to);
        from += taken;
    }
    from_next = from;
    to_next = to;
    return outcome;
}

utf8_codecvt::result utf8_codecvt::do_unshift(std::mbstate_t&, char* to, char*,
                                              char*& to_next) const {
    to_next = to;
    return noconv;
}

int utf8_codecvt::do_length(std::mbstate_t&, const char* from, const char* from_end,
                            std::size_t max) const {
    const char* at = from;
    std::size_t produced = 0;
    while (at < from_end) {
        char32_t c;
        std::size_t taken;
        wchar_t units[2];
        if (!decode(at, from_end, c, taken) || produced + wide_units(c, units) > max)
            break;
        produced += wide_units(c, units);
        at += taken;
    }
    return static_cast<int>(at - from);
}
