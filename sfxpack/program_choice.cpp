/*
 * Decides which packed .exe the launcher starts, then moves it to the front of the listing.
 * choose_program either resolves the path given with --program through named_program, or picks
 * among the shallowest .exe files, falling back to setup.exe or install.exe on a tie.
 * put_program_first takes the index returned for the same, unchanged vector. It rebuilds the
 * vector as the program's ancestor directories, then the program, then all other items in their
 * earlier order. Names are compared with only ASCII letters folded.
 */
#include "program_choice.h"

#include <algorithm>

#include "container_check.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "tool_error.h"

namespace {

// Letters outside A to Z are left as they are, so "É" and "é" do not compare equal.
wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; }

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::wstring file_name(const std::wstring& item_path) {
    const std::size_t separator = item_path.rfind(L'\\');
    return separator == std::wstring::npos ? item_path : item_path.substr(separator + 1);
}

// The count of separators: "a.exe" is 0 and "bin\a.exe" is 1.
std::size_t depth(const std::wstring& item_path) {
    return static_cast<std::size_t>(std::count(item_path.begin(), item_path.end(), L'\\'));
}

std::string listed(const std::vector<packed_item>& items, const std::vector<std::size_t>& chosen) {
    std::string text;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        text += (i ? ", " : "") + printable_path(items[chosen[i]].item_path);
    return text;
}

// Slashes become backslashes, so "bin/app.exe" matches item "bin\app.exe". The match itself is
// exact and case-sensitive.
std::size_t named_program(const std::vector<packed_item>& items, const std::string& named,
                          const boost::filesystem::path& tree) {
    const std::string option = "--program " + named;
    if (!is_utf8(named))
        throw tool_error(tree.string(), option + ": not valid UTF-8");
    std::wstring wanted = from_utf8(named);
    std::replace(wanted.begin(), wanted.end(), L'/', L'\\');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].item_path != wanted)
            continue;
        if (items[i].kind != 'f')
            throw tool_error(tree.string(), option + ": a directory, not a program");
        if (!is_program_name(wanted))
            throw tool_error(tree.string(), option + ": the launcher starts only a file named *.exe");
        return i;
    }
    throw tool_error(tree.string(), option + ": no such file in the tree (give its path inside the tree)");
}

}  // namespace

bool is_program_name(const std::wstring& item_path) {
    const std::wstring name = file_name(item_path);
    const std::size_t dot = name.rfind(L'.');
    // A name without a dot is no program. "Setup.EXE" is one, and so is a file named just ".exe",
    // whose dot is at 0.
    if (dot == std::wstring::npos || name == L"." || name == L"..")
        return false;
    return equal_ignoring_case(name.substr(dot), L".exe");
}

std::optional<std::size_t> choose_program(const std::vector<packed_item>& items,
                                          const std::optional<std::string>& named,
                                          const boost::filesystem::path& tree) {
    if (named)
        return named_program(items, *named, tree);
    // nearest holds the indices at the smallest depth seen so far. "tools\a.exe" followed by
    // "b.exe" ends as [b.exe].
    std::vector<std::size_t> nearest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != 'f' || !is_program_name(items[i].item_path))
            continue;
        if (!nearest.empty() && depth(items[i].item_path) > depth(items[nearest[0]].item_path))
            continue;
        if (!nearest.empty() && depth(items[i].item_path) < depth(items[nearest[0]].item_path))
            nearest.clear();
        nearest.push_back(i);
    }
    // No candidate, or exactly one, leaves nothing to resolve.
    if (nearest.size() <= 1)
        return nearest.empty() ? std::nullopt : std::optional<std::size_t>(nearest[0]);

    std::vector<std::size_t> installers;
    for (std::size_t i : nearest) {
        const std::wstring name = file_name(items[i].item_path);
        if (equal_ignoring_case(name, L"setup.exe") || equal_ignoring_case(name, L"install.exe"))
            installers.push_back(i);
    }
    // Exactly one installer among the nearest wins. Both names present, or neither, is ambiguous,
    // and the error lists the installers, or else all the nearest files.
    if (installers.size() == 1)
        return installers[0];
    const std::vector<std::size_t>& candidates = installers.empty() ? nearest : installers;
    throw tool_error(tree.string(), "which program should the launcher start? " + listed(items, candidates) +
                                        " are equally near the top; name one with --program PATH");
}

void put_program_first(std::vector<packed_item>& items, std::size_t program) {
    // Its directories are the items whose paths are its path's prefixes, up
    // to a separator; they come before it in the listing order already.
    const std::wstring& path = items[program].item_path;
    std::vector<packed_item> reordered;
    std::vector<bool> moved(items.size(), false);
    // The backslash test keeps "bin" from counting as a directory of "bin2\a.exe". Only indices
    // before the program are scanned, since its directories precede it.
    for (std::size_t i = 0; i < program; ++i) {
        const std::wstring& candidate = items[i].item_path;
        if (items[i].kind == 'd' && path.size() > candidate.size() &&
            path.compare(0, candidate.size(), candidate) == 0 && path[candidate.size()] == L'\\') {
            reordered.push_back(items[i]);
            moved[i] = true;
        }
    }
    reordered.push_back(items[program]);
    moved[program] = true;
    // Every other item keeps its relative order, so each directory still comes before its
    // contents.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!moved[i])
            reordered.push_back(items[i]);
    }
    items = std::move(reordered);
}
