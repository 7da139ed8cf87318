#include "main/element_path.h"

#include <stdexcept>

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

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

}  // namespace

bool stays_inside_root(const std::wstring& item_path) {
    if (!item_path.empty() && is_separator(item_path[0]))
        return false;
    if (item_path.size() >= 2 && item_path[1] == L':' && is_ascii_letter(item_path[0]))
        return false;
    std::wstring component;
    for (wchar_t c : item_path) {
        if (is_separator(c)) {
            if (reads_as_parent(component))
                return false;
            component.clear();
        } else {
            component += c;
        }
    }
    return !reads_as_parent(component);
}

void check_item_path(const std::wstring& item_path) {
    if (!stays_inside_root(item_path))
        throw std::invalid_argument("Invalid element path");
}
