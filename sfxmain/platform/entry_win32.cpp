#include <windows.h>

#include "main/winmain.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {

// An installer is typically run from a downloads folder, where a planted DLL
// named like a system one would otherwise be loaded into the launcher: system
// libraries come from the system directory only. The call is looked up at run
// time because systems without it must still run the launcher.
void restrict_library_search() {
    using set_default_dll_directories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return;
    const auto set_directories = reinterpret_cast<set_default_dll_directories>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set_directories)
        set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    restrict_library_search();
    return launcher_entry();
}
