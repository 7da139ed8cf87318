/*
 * Decides whether an item path stays under the extraction root. Rooted paths and drive-letter
 * paths are rejected first. The path is then split at either separator, and each component is
 * tested for reading as a parent (dots and spaces with two dots or more) or for naming a device.
 */
#include "main/element_path.h"

#include <stdexcept>

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Example: "..", ". ." and "..." all count as parent. The empty component between two separators
// has no dots, so it passes.
bool reads_as_parent(const std::wstring& component) {
    int dots = 0;
    for (wchar_t c : component) {
        if (c == L'.')
            ++dots;
        else if (c != L' ')
            return false;
    }
    return dots >= 2;
}

// Windows opens a device, not a file in the directory, for these names,
// whatever directory is in front of them and whatever follows a dot or spaces
// ("a\nul.txt", "COM1 .log").
bool names_a_device(const std::wstring& component) {
    // With no dot, find gives npos and the whole component is kept. Example: "com1 .log" becomes
    // "com1 ", then "COM1" once the spaces are trimmed and the letters upper-cased.
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (base == device)
            return true;
    }
    // The superscript digits one to three count as port digits too, so "LPT²" is a device.
    const std::wstring port_digits = L"0123456789\u00B9\u00B2\u00B3";
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           port_digits.find(base[3]) != std::wstring::npos;
}

bool leaves_root(const std::wstring& component) {
    return reads_as_parent(component) || names_a_device(component);
}

}  // namespace

bool stays_inside_root(const std::wstring& item_path) {
    if (!item_path.empty() && is_separator(item_path[0]))
        return false;
    if (item_path.size() >= 2 && item_path[1] == L':' && is_ascii_letter(item_path[0]))
        return false;
    std::wstring component;
    for (wchar_t c : item_path) {
        if (is_separator(c)) {
            if (leaves_root(component))
                return false;
            component.clear();
        } else {
            component += c;
        }
    }
    // The loop tests a component only when it meets a separator, so the last component is checked
    // here.
    return !leaves_root(component);
}

void check_item_path(const std::wstring& item_path) {
    if (!stays_inside_root(item_path))
        throw std::invalid_argument("Invalid element path");
}
