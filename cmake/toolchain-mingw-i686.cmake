# CMake toolchain for 32-bit Windows with MinGW-w64 (i686-w64-mingw32); run scripts/setup-windows.sh first.
# Provides imported targets Boost::serialization and Boost::filesystem (static, headers included) and the
# variables SFX_WIN_DEPS, SFX_WIN_BOOST_INCLUDE, SFX_WIN_BOOST_LIBS; add_executable(x WIN32 ...) makes a GUI exe.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(SFX_WIN_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${SFX_WIN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SFX_WIN_TRIPLET}-g++)
set(CMAKE_RC_COMPILER  ${SFX_WIN_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${SFX_WIN_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${SFX_WIN_TRIPLET}-ranlib CACHE FILEPATH "")

# Dependencies built by scripts/setup-windows.sh.
if(DEFINED ENV{SFX_WIN_DEPS} AND NOT "$ENV{SFX_WIN_DEPS}" STREQUAL "")
  set(SFX_WIN_DEPS "$ENV{SFX_WIN_DEPS}")
else()
  set(SFX_WIN_DEPS /opt/sfx-win-deps)
endif()
set(SFX_WIN_BOOST_INCLUDE "${SFX_WIN_DEPS}/include")
set(SFX_WIN_BOOST_LIBS
    "${SFX_WIN_DEPS}/lib/libboost_serialization.a"
    "${SFX_WIN_DEPS}/lib/libboost_filesystem.a")
set(SFX_WIN_BOOST_DEFINITIONS
    BOOST_ALL_NO_LIB BOOST_SERIALIZATION_STATIC_LINK=1 BOOST_FILESYSTEM_STATIC_LINK=1)

set(CMAKE_FIND_ROOT_PATH /usr/${SFX_WIN_TRIPLET} "${SFX_WIN_DEPS}")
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

# The toolchain file is read more than once per project (and by try_compile):
# create the targets only once, and only inside a real project.
if(CMAKE_PROJECT_NAME AND NOT TARGET Boost::serialization
   AND EXISTS "${SFX_WIN_DEPS}/lib/libboost_serialization.a")
  add_library(Boost::serialization STATIC IMPORTED GLOBAL)
  set_target_properties(Boost::serialization PROPERTIES
    IMPORTED_LOCATION "${SFX_WIN_DEPS}/lib/libboost_serialization.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SFX_WIN_BOOST_INCLUDE}"
    INTERFACE_COMPILE_DEFINITIONS "${SFX_WIN_BOOST_DEFINITIONS}")
  add_library(Boost::filesystem STATIC IMPORTED GLOBAL)
  set_target_properties(Boost::filesystem PROPERTIES
    IMPORTED_LOCATION "${SFX_WIN_DEPS}/lib/libboost_filesystem.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SFX_WIN_BOOST_INCLUDE}"
    INTERFACE_COMPILE_DEFINITIONS "${SFX_WIN_BOOST_DEFINITIONS}")
endif()
