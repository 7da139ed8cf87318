#include "main/item_path.h"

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

item_path_verdict judge_component(const std::wstring& component) {
    if (reads_as_parent(component))
        return item_path_verdict::parent;
    if (names_a_device(component))
        return item_path_verdict::device;
    return item_path_verdict::inside;
}

}  // namespace

// Windows matches device names after cutting the component at its first dot
// or colon (or a NUL, where it ends the name) and dropping trailing dots and
// spaces: "nul.txt", "COM1 .log" and "con:x" all name devices. The
// superscript digits count as port numbers.
bool names_a_device(const std::wstring& component) {
    std::wstring base = component.substr(0, component.find_first_of(std::wstring(L".:\0", 3)));
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.'))
        base.pop_back();
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (base == device)
            return true;
    }
    const std::wstring port_digits = L"0123456789\u00B9\u00B2\u00B3";
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           port_digits.find(base[3]) != std::wstring::npos;
}

item_path_verdict judge_item_path(const std::wstring& item_path) {
    if (!item_path.empty() && is_separator(item_path[0]))
        return item_path_verdict::rooted;
    if (item_path.size() >= 2 && item_path[1] == L':' && is_ascii_letter(item_path[0]))
        return item_path_verdict::rooted;
    std::wstring component;
    for (wchar_t c : item_path) {
        if (is_separator(c)) {
            const item_path_verdict verdict = judge_component(component);
            if (verdict != item_path_verdict::inside)
                return verdict;
            component.clear();
        } else {
            component += c;
        }
    }
    const item_path_verdict verdict = judge_component(component);
    if (verdict != item_path_verdict::inside)
        return verdict;
    // Refused after the checks above so that "NUL:" is reported as the device
    // it opens. A colon names an alternate data stream ("a:b" writes a stream
    // of "a"), a device suffix or a drive; Windows cuts a name at a NUL.
    if (item_path.find_first_of(std::wstring(L":\0", 2)) != std::wstring::npos)
        return item_path_verdict::colon_or_nul;
    return item_path_verdict::inside;
}

bool stays_inside_root(const std::wstring& item_path) {
    return judge_item_path(item_path) == item_path_verdict::inside;
}

void check_item_path(const std::wstring& item_path) {
    if (!stays_inside_root(item_path))
        throw std::invalid_argument("Invalid item path");
}
