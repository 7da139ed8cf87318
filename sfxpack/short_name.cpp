#include "short_name.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

bool is_short_name_character(wchar_t c) {
    c = upper(c);
    return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           std::wstring(L"$%'-_@~`!(){}^#&").find(c) != std::wstring::npos;
}

struct split_name {
    std::wstring base, extension;
};

// At the last dot, as both systems take the extension from there.
split_name split(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return {name, L""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// A name that needs no short name of its own: it is one already.
bool is_short_name(const std::wstring& name) {
    const split_name parts = split(name);
    if (parts.base.empty() || parts.base.size() > 8 || parts.extension.size() > 3)
        return false;
    if (name.back() == L'.')
        return false;
    for (wchar_t c : parts.base + parts.extension) {
        if (!is_short_name_character(c))
            return false;
    }
    return true;
}

// Windows drops spaces and dots from the long name and puts "_" for what a
// short name cannot hold; Wine puts "_" for all of them.
std::wstring windows_basis(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'.')
            continue;
        out += is_short_name_character(c) ? upper(c) : L'_';
    }
    return out;
}

std::wstring wine_basis(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        out += is_short_name_character(c) && c != L'~' ? upper(c) : L'_';
    return out;
}

std::wstring upper_case(std::wstring text) {
    for (wchar_t& c : text)
        c = upper(c);
    return text;
}

bool is_hex_digits(const std::wstring& text) {
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return !text.empty();
}

// An alias's part before "~" (at most 7 characters), then its extension; the
// dot cannot occur in either.
std::wstring key(const std::wstring& stem, const std::wstring& extension) { return stem + L'.' + extension; }

}  // namespace

std::vector<std::wstring> alias_keys(const std::wstring& alias) {
    if (!is_short_name(alias))
        return {};
    const split_name parts = split(alias);
    const std::size_t tilde = parts.base.find(L'~');
    if (tilde == std::wstring::npos || tilde == 0)
        return {};
    const std::wstring prefix = upper_case(parts.base.substr(0, tilde));
    const std::wstring extension = upper_case(parts.extension);
    // Numbered ("LONGFI~1"), Wine's ("LONG~ABC"), or, once several long names
    // share a beginning, Windows' hashed form: one or two letters and four hex
    // digits ("LO1A2B~1").
    std::vector<std::wstring> keys = {key(prefix, extension)};
    if (prefix.size() >= 5 && is_hex_digits(prefix.substr(prefix.size() - 4)))
        keys.push_back(key(prefix.substr(0, prefix.size() - 4), extension));
    return keys;
}

std::vector<std::wstring> long_name_keys(const std::wstring& long_name) {
    if (is_short_name(long_name))
        return {};
    const split_name parts = split(long_name);
    const std::wstring extensions[] = {windows_basis(parts.extension).substr(0, 3),
                                       wine_basis(parts.extension).substr(0, 3)};
    const std::wstring bases[] = {windows_basis(parts.base), wine_basis(parts.base)};
    std::set<std::wstring> keys;
    for (const std::wstring& extension : extensions) {
        for (const std::wstring& base : bases) {
            for (std::size_t length = 1; length <= std::min<std::size_t>(base.size(), 7); ++length)
                keys.insert(key(base.substr(0, length), extension));
        }
    }
    return {keys.begin(), keys.end()};
}

bool could_be_short_name_of(const std::wstring& alias, const std::wstring& long_name) {
    const std::vector<std::wstring> reachable = long_name_keys(long_name);
    for (const std::wstring& wanted : alias_keys(alias)) {
        if (std::find(reachable.begin(), reachable.end(), wanted) != reachable.end())
            return true;
    }
    return false;
}
