// The physical reference under Wine: the whole job of a launcher done the
// plainest way. Copies a tree into a fresh directory under the directory for
// temporary files with CopyFileW, starts the setup.exe of the copy there and
// waits for it, then deletes the copy.
//
//   copy_tree.exe SOURCE [ARGUMENT...]
//
// The arguments go to setup.exe (the stand-in installer writes its census
// when given --census FILE). Exit status 0, or 1 when any step fails.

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

// A kernel handle, closed when its owner goes.
class owned_handle {
public:
    explicit owned_handle(HANDLE handle) : handle_(handle) {}
    ~owned_handle() {
        if (handle_)
            CloseHandle(handle_);
    }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The benchmark's arguments hold no quotation marks and end in no backslash:
// quoting each is enough.
std::wstring command_line(const std::wstring& program, int first, int count) {
    std::wstring line = L"\"" + program + L"\"";
    for (int i = first; i < count; ++i)
        line += L" \"" + std::wstring(__wargv[i]) + L"\"";
    return line;
}

bool run_and_wait(const std::wstring& directory, int first_argument) {
    const std::wstring program = directory + L"\\setup.exe";
    std::wstring line = command_line(program, first_argument, __argc);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &process))
        return false;
    const owned_handle thread(process.hThread);
    const owned_handle child(process.hProcess);
    return WaitForSingleObject(child.get(), INFINITE) == WAIT_OBJECT_0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (__argc < 2)
        return 1;
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    const std::wstring target =
        std::wstring(temp, length) + L"copy" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(target.c_str(), nullptr))
        return 1;
    const bool ok = copy_tree(__wargv[1], target) && run_and_wait(target, 2);
    return remove_tree(target) && ok ? 0 : 1;
}
