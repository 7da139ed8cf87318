// Asks Windows what a program shows of itself before it runs: the strings of
// its version information, as Properties reads them, and its icon, as
// Explorer extracts it. Prints one "name=value" line each (UTF-8):
//   FileDescription=... ProductName=... CompanyName=... FileVersion=...
//   ProductVersion=...   (the first translation's strings; absent: not printed)
//   icon_groups=N        the icons ExtractIconExW counts in the file
//   large_icon=WxH       the size of the first icon's large picture
// Ends with 1 and a line on standard error when the file cannot be read.

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

void print_version_strings(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(file, 0, size, block.data()))
        return;
    struct translation {
        WORD language, codepage;
    };
    translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(translation))
        return;
    for (const wchar_t* name : {L"FileDescription", L"ProductName", L"CompanyName", L"FileVersion",
                                L"ProductVersion"}) {
        wchar_t query[128];
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                 translations[0].codepage, name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &chars) && value)
            std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
}

void print_icon(const wchar_t* file) {
    std::printf("icon_groups=%u\n", ExtractIconExW(file, -1, nullptr, nullptr, 0));
    HICON large = nullptr;
    if (ExtractIconExW(file, 0, &large, nullptr, 1) != 1 || !large)
        return;
    ICONINFO info{};
    if (GetIconInfo(large, &info)) {
        BITMAP picture{};
        if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof picture, &picture))
            std::printf("large_icon=%ldx%ld\n", picture.bmWidth, picture.bmHeight);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }
    DestroyIcon(large);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: face_probe FILE\n");
        return 2;
    }
    if (GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "face_probe: cannot read the file (error %lu)\n", GetLastError());
        return 1;
    }
    print_version_strings(argv[1]);
    print_icon(argv[1]);
    return 0;
}
