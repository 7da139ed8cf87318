#include "packed_tree.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "main/element_path.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

std::string windows_name_problem(const std::wstring& name) {
    if (name.empty())
        return "the name is empty";
    // Before the characters, so that "NUL:" is named for the device it opens.
    if (names_a_device(name))
        return "the name is reserved for a device on Windows";
    for (wchar_t c : name) {
        if (c < 0x20 || std::wstring(L"\\<>:\"|?*").find(c) != std::wstring::npos)
            return "the name holds a character Windows does not allow in file names";
    }
    if (name.back() == L'.' || name.back() == L' ')
        return "Windows drops a trailing dot or space from file names";
    return {};
}

namespace {

// The launcher would carry such bytes, but a Windows name has nothing to
// stand for them: they are refused here rather than packed as lone surrogates.
std::wstring wide_name(const fs::path& entry) {
    const std::string name = entry.filename().string();
    if (!is_utf8(name))
        throw tool_error(entry.string(), "the name is not valid UTF-8");
    return from_utf8(name);
}

void collect(const fs::path& directory, const std::wstring& prefix, std::vector<packed_item>& out) {
    std::vector<std::pair<std::wstring, fs::path>> entries;
    for (fs::directory_iterator it(directory), end; it != end; ++it)
        entries.emplace_back(wide_name(it->path()), it->path());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return utf16_less()(a.first, b.first);
    });

    for (const auto& [name, source] : entries) {
        const std::string problem = windows_name_problem(name);
        if (!problem.empty())
            throw tool_error(source.string(), problem);
        const std::wstring item_path = prefix.empty() ? name : prefix + L'\\' + name;
        const fs::file_status status = fs::symlink_status(source);
        if (fs::is_symlink(status))
            throw tool_error(source.string(), "symbolic links cannot be packed");
        if (fs::is_directory(status)) {
            out.push_back({item_path, source, 'd', 0});
            collect(source, item_path, out);
        } else if (fs::is_regular_file(status)) {
            out.push_back({item_path, source, 'f', fs::file_size(source),
                           tool_system::identity_of(source)});
        } else {
            throw tool_error(source.string(), "only regular files and directories can be packed");
        }
    }
}

}  // namespace

std::vector<packed_item> collect_tree(const fs::path& root) {
    if (!fs::is_directory(root))
        throw tool_error(root.string(), "not a directory");
    std::vector<packed_item> items;
    collect(root, L"", items);
    return items;
}
