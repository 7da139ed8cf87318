// The physical reference under Wine: copies a tree into a fresh directory under
// the directory for temporary files with CopyFileW, then deletes it; what any
// program that extracts an uncompressed tree has to do at the least.
//
//   copy_tree.exe SOURCE [--census FILE]
//
// With --census the sizes of the copied files are written to FILE before the
// copy is deleted. Exit status 0, or 1 when any step fails.

#include <string>

#include <windows.h>

#include "tree_walk.h"

namespace {

bool copy_tree(const std::wstring& source, const std::wstring& target) {
    const std::size_t root = source.size();
    return walk_tree(source, [&](const std::wstring& path, bool is_directory, unsigned long long) {
        const std::wstring destination = target + path.substr(root);
        // Failing on an existing file makes CopyFileW create each file as new.
        return is_directory ? CreateDirectoryW(destination.c_str(), nullptr) != 0
                            : CopyFileW(path.c_str(), destination.c_str(), TRUE) != 0;
    });
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (__argc != 2 && !(__argc == 4 && std::wstring(__wargv[2]) == L"--census"))
        return 1;
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    const std::wstring target =
        std::wstring(temp, length) + L"copy" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(target.c_str(), nullptr))
        return 1;
    bool ok = copy_tree(__wargv[1], target);
    if (ok && __argc == 4)
        ok = write_census(target, __wargv[3]);
    return remove_tree(target) && ok ? 0 : 1;
}
