/*
 * Walks a directory tree and flattens it into the listing a container is built from. collect_tree
 * checks that the root is a directory, then collect runs a depth-first walk with its own stack of
 * open directories. Each open directory holds its entries, already sorted by list_directory, and a
 * cursor to the next entry. Every name passes windows_name_problem, and every entry is checked for
 * its kind. An entry that cannot be packed adds a line to problems and is skipped, so the walk
 * goes on over the rest of the tree.
 */
#include "packed_tree.h"

#include <algorithm>
#include <cstdint>

#include <boost/filesystem/operations.hpp>

#include "main/item_path.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

// Compared as an unsigned code point, so a negative wchar_t cannot fall into a range; U+202E, for
// example, lands in the second range.
bool disguises_text(wchar_t c) {
    const auto code = static_cast<std::uint32_t>(c);
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The checks run in a fixed order, and the first failure is returned: "a:b" gets the character
// message, while "a." passes that check and gets the trailing-dot one.
std::string windows_name_problem(const std::wstring& name) {
    if (name.empty())
        return "the name is empty";
    // Before the characters, so that "NUL:" is named for the device it opens.
    if (names_a_device(name))
        return "the name is reserved for a device on Windows";
    for (wchar_t c : name) {
        // Below 0x20 catches every C0 control, NUL included; the literal lists the punctuation
        // Windows rejects.
        if (c < 0x20 || std::wstring(L"\\<>:\"|?*").find(c) != std::wstring::npos)
            return "the name holds a character Windows does not allow in file names";
    }
    for (wchar_t c : name) {
        if (disguises_text(c))
            return "the name holds a control character that changes how text around it is shown";
    }
    // back() cannot fail here, because an empty name was turned away first.
    if (name.back() == L'.' || name.back() == L' ')
        return "Windows drops a trailing dot or space from file names";
    return {};
}

namespace {

using sorted_entries = std::vector<std::pair<std::wstring, fs::path>>;

// Reads one directory level into (wide name, source path) pairs, sorted by utf16_less. Names that
// are not UTF-8 go to problems instead.
sorted_entries list_directory(const fs::path& directory, std::vector<std::string>& problems) {
    sorted_entries entries;
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        // The launcher would carry such bytes, but a Windows name has nothing
        // to stand for them: they are refused rather than packed as lone
        // surrogates.
        const std::string name = it->path().filename().string();
        if (is_utf8(name))
            entries.emplace_back(from_utf8(name), it->path());
        else
            problems.push_back(it->path().string() + ": the name is not valid UTF-8");
    }
    // directory_iterator yields entries in no set order, so the sort is what makes the listing
    // order repeatable.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return utf16_less()(a.first, b.first);
    });
    return entries;
}

// Depth first with a stack of its own: however deep the tree, the program's
// stack does not grow with it.
void collect(const fs::path& root, tree_listing& out) {
    // prefix is the item path of the directory being read (empty for the root), and next is the
    // index of the entry to take next.
    struct open_directory {
        std::wstring prefix;
        sorted_entries entries;
        std::size_t next = 0;
    };
    std::vector<open_directory> open;
    open.push_back({L"", list_directory(root, out.problems)});
    while (!open.empty()) {
        // current is not used after the push_back below, which may reallocate open; the loop goes
        // back to the top instead.
        open_directory& current = open.back();
        if (current.next == current.entries.size()) {
            open.pop_back();
            continue;
        }
        const auto [name, source] = current.entries[current.next++];  // a copy: push_back below moves the entries
        const std::string problem = windows_name_problem(name);
        if (!problem.empty()) {
            out.problems.push_back(source.string() + ": " + problem);
            continue;
        }
        // With prefix "app" and name "bin", the item path is "app\bin"; at the root it is just
        // "bin".
        const std::wstring item_path = current.prefix.empty() ? name : current.prefix + L'\\' + name;
        // symlink_status does not follow a link, so a link to a directory is reported rather than
        // descended into.
        const fs::file_status status = fs::symlink_status(source);
        if (fs::is_symlink(status)) {
            out.problems.push_back(source.string() + ": symbolic links cannot be packed");
        } else if (fs::is_directory(status)) {
            // The directory's item goes in before the new stack frame is read, so all of its
            // contents follow it directly.
            out.items.push_back({item_path, source, 'd', 0});
            open.push_back({item_path, list_directory(source, out.problems)});
        } else if (fs::is_regular_file(status)) {
            out.items.push_back({item_path, source, 'f', fs::file_size(source),
                                 tool_system::identity_of(source)});
        } else {
            out.problems.push_back(source.string() + ": only regular files and directories can be packed");
        }
    }
}

}  // namespace

// The not-found case is tested before error, so a missing root gets "no such directory" rather
// than the system message.
tree_listing collect_tree(const fs::path& root) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(root, error);
    if (status.type() == fs::file_not_found)
        throw tool_error(root.string(), "no such directory");
    if (error)
        throw tool_error(root.string(), error.message());
    if (!fs::is_directory(status))
        throw tool_error(root.string(), "not a directory");
    tree_listing listing;
    collect(root, listing);
    return listing;
}
