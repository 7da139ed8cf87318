// The installer the Windows end-to-end tests pack: the counterpart of
// support/probe_child.cpp, writing the same report to %TMP%\probe-report.txt
// (UTF-8), plus the raw command line, which the C runtime's argv cannot show:
//   arg=      each argument as the C runtime splits the command line
//   cmdline=  the command line as the process received it
//   env=      each entry of the environment block, in block order
//   cwd=      the current directory
//   dir=/file=  everything under the current directory, '/'-separated, sorted
//   cwd_dacl=   the current directory's DACL in SDDL, "?" when it cannot be read
//   self_dacl=  the same for the probe's own program file
// Arguments that make it act:
//   exit=N     exit with status N
//   deep=N     make N nested directories named d in the current directory, a
//              file in each: a tree deeper than MAX_PATH allows in one piece
//   hold=PATH  before ending, wait until PATH exists (at most 60 s)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

void list_files(const std::wstring& directory, const std::wstring& prefix,
                std::vector<std::string>& out) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back("dir=" + utf8(prefix + name));
            list_files(directory + L"\\" + name, prefix + name + L"/", out);
        } else {
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            out.push_back("file=" + utf8(prefix + name) + " " + std::to_string(size));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::string dacl_of(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return "?";
    wchar_t* text = nullptr;
    std::string out = "?";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        out = utf8(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> lines;
    for (int i = 0; i < argc; ++i)
        lines.push_back("arg=" + utf8(argv[i]));
    lines.push_back("cmdline=" + utf8(GetCommandLineW()));
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
        lines.push_back("env=" + utf8(entry));
    FreeEnvironmentStringsW(block);
    wchar_t cwd[MAX_PATH * 4] = L"";
    if (GetCurrentDirectoryW(MAX_PATH * 4, cwd))
        lines.push_back("cwd=" + utf8(cwd));
    lines.push_back("cwd_dacl=" + dacl_of(L"."));
    wchar_t self[MAX_PATH * 4] = L"";
    if (GetModuleFileNameW(nullptr, self, MAX_PATH * 4))
        lines.push_back("self_dacl=" + dacl_of(self));
    std::vector<std::string> files;
    list_files(L".", L"", files);
    std::sort(files.begin(), files.end());
    lines.insert(lines.end(), files.begin(), files.end());

    const wchar_t* tmp = _wgetenv(L"TMP");
    const std::wstring report_name = std::wstring(tmp ? tmp : L".") + L"\\probe-report.txt";
    if (FILE* report = _wfopen(report_name.c_str(), L"wb")) {
        for (const std::string& line : lines)
            std::fprintf(report, "%s\n", line.c_str());
        std::fclose(report);
    }

    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"exit=", 5) == 0) {
            status = std::wcstol(argv[i] + 5, nullptr, 10);
        } else if (std::wcsncmp(argv[i], L"deep=", 5) == 0) {
            std::wstring level = L"\\\\?\\" + std::wstring(cwd);
            for (long n = std::wcstol(argv[i] + 5, nullptr, 10); n > 0; --n) {
                const HANDLE file = CreateFileW((level + L"\\f").c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_NEW, 0, nullptr);
                CloseHandle(file);
                level += L"\\d";
                if (file == INVALID_HANDLE_VALUE || !CreateDirectoryW(level.c_str(), nullptr))
                    return 98;
            }
        } else if (std::wcsncmp(argv[i], L"hold=", 5) == 0) {
            for (int waited = 0; waited < 6000 && GetFileAttributesW(argv[i] + 5) == INVALID_FILE_ATTRIBUTES;
                 ++waited)
                Sleep(10);
        }
    }
    return status;
}
