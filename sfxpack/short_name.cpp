#include "short_name.h"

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

bool begins_with(const std::wstring& text, const std::wstring& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

bool is_hex_digits(const std::wstring& text) {
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return !text.empty();
}

}  // namespace

bool could_be_short_name_of(const std::wstring& alias, const std::wstring& long_name) {
    if (!is_short_name(alias) || is_short_name(long_name))
        return false;
    const split_name short_parts = split(alias);
    const std::size_t tilde = short_parts.base.find(L'~');
    if (tilde == std::wstring::npos)
        return false;
    std::wstring prefix = short_parts.base.substr(0, tilde);
    for (wchar_t& c : prefix)
        c = upper(c);
    std::wstring extension = short_parts.extension;
    for (wchar_t& c : extension)
        c = upper(c);

    const split_name long_parts = split(long_name);
    const std::wstring windows_base = windows_basis(long_parts.base);
    const std::wstring wine_base = wine_basis(long_parts.base);
    const bool same_extension = extension == windows_basis(long_parts.extension).substr(0, 3) ||
                                extension == wine_basis(long_parts.extension).substr(0, 3);
    if (!same_extension)
        return false;
    // Numbered ("LONGFI~1"), Wine's ("LONG~ABC"), or, once several long names
    // share a beginning, Windows' hashed form: one or two letters and four hex
    // digits ("LO1A2B~1").
    if (begins_with(windows_base, prefix) || begins_with(wine_base, prefix))
        return true;
    if (prefix.size() >= 5 && is_hex_digits(prefix.substr(prefix.size() - 4))) {
        const std::wstring lead = prefix.substr(0, prefix.size() - 4);
        return begins_with(windows_base, lead) || begins_with(wine_base, lead);
    }
    return false;
}
