# CMake toolchain for 32-bit Windows with MinGW-w64 (i686-w64-mingw32); add_executable(x WIN32 ...)
# makes a GUI exe. Dependencies are found like any other, through the prefix path: give
# -DCMAKE_PREFIX_PATH=<prefix> for the MinGW Boost that scripts/setup-windows.sh builds
# (it prints that prefix as SFX_WIN_DEPS).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)

# Libraries, headers and packages only from the MinGW tree and the prefixes
# given for this build, never from the host's own /usr.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libgcc/libstdc++/winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# add_test(NAME t COMMAND some_target) runs the exe under Wine.
find_program(SFX_WINE_PROGRAM wine)
if(SFX_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${SFX_WINE_PROGRAM}")
endif()
