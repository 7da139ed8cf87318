/*
 * Walks a directory tree with FindFirstFileW and FindNextFileW, recursing into each subdirectory
 * right after visiting its entry, so a directory is always seen before its contents. write_census
 * and remove_tree both build on walk_tree with callbacks that only collect: the census gathers
 * file sizes into one text written at the end, and removal gathers paths and deletes only after
 * the walk is over. Each level of the walk holds its own find handle, closed by find_handle when
 * that level returns, early returns included.
 */
#include "tree_walk.h"

#include <string>
#include <vector>

#include <windows.h>

namespace {

// A find handle, closed when the walk of its directory ends.
class find_handle {
public:
    explicit find_handle(HANDLE handle) : handle_(handle) {}
    ~find_handle() {
        // INVALID_HANDLE_VALUE is what a failed FindFirstFileW gives; it is still wrapped so that
        // walk_tree can test it through get(), but it must not be closed.
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    find_handle(const find_handle&) = delete;
    find_handle& operator=(const find_handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool is_dot_entry(const wchar_t* name) {
    // Matches exactly "." and ".."; names such as ".hidden" or "..x" have a further character and
    // are walked like any other.
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

bool walk_tree(const std::wstring& directory,
               const std::function<bool(const std::wstring&, bool, unsigned long long)>& visit) {
    WIN32_FIND_DATAW data;
    const find_handle find(FindFirstFileW((directory + L"\\*").c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (is_dot_entry(data.cFileName))
            continue;
        const std::wstring path = directory + L"\\" + data.cFileName;
        const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The size comes in two 32-bit halves: high 1 and low 0 give 4294967296.
        const unsigned long long size =
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // A false from visit, or from any deeper level, propagates up and stops the whole walk.
        if (!visit(path, is_directory, size))
            return false;
        if (is_directory && !walk_tree(path, visit))
            return false;
    } while (FindNextFileW(find.get(), &data));
    // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the listing is
    // complete, any other error reports false.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool write_census(const std::wstring& directory, const std::wstring& census) {
    std::string text;
    const bool walked = walk_tree(directory, [&](const std::wstring&, bool is_directory,
                                                 unsigned long long size) {
        if (!is_directory)
            text += std::to_string(size) + "\n";
        return true;
    });
    if (!walked)
        return false;
    const HANDLE file = CreateFileW(census.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure; an empty tree gives an empty text, and zero bytes written
    // still succeeds.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                              nullptr) && written == text.size();
    CloseHandle(file);
    return ok;
}

bool remove_tree(const std::wstring& directory) {
    // Everything is listed first and deleted afterwards, so that no directory
    // changes while it is being read; directories go last, deepest first.
    std::vector<std::wstring> files, directories;
    bool removed = walk_tree(directory, [&](const std::wstring& path, bool is_directory,
                                            unsigned long long) {
        (is_directory ? directories : files).push_back(path);
        return true;
    });
    for (const std::wstring& file : files)
        removed = DeleteFileW(file.c_str()) && removed;
    // Each directory is listed before its subdirectories, so going backwards empties the deepest
    // ones first.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it)
        removed = RemoveDirectoryW(it->c_str()) && removed;
    // The starting directory is never among the visited entries and is removed last.
    return RemoveDirectoryW(directory.c_str()) && removed;
}
