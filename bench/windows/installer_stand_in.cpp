// Stands in for a packed installer under Wine: a GUI program that ends at once,
// and so also the bare program whose start every other figure is set against.
// Given --census FILE it first writes the size of every file under its current
// directory, one a line, so that a run can be checked for a complete tree.

#include <cstdlib>
#include <string>

#include <windows.h>

#include "tree_walk.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    for (int i = 1; i + 1 < __argc; ++i) {
        if (std::wstring(__wargv[i]) == L"--census") {
            wchar_t directory[MAX_PATH];
            const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
            if (length == 0 || length >= MAX_PATH)
                return 2;
            return write_census(directory, __wargv[i + 1]) ? 0 : 2;
        }
    }
    return 0;
}
