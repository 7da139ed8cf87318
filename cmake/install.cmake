# What `cmake --install` lays out, and the Debian package made from it. Every
# path is relative to the prefix, so that an install tree moved elsewhere keeps
# working: sfxpack finds the launcher from its own place, and the CMake
# package computes its prefix from where its files lie.

include(CMakePackageConfigHelpers)

# The Windows launcher comes from a cross build (cmake/toolchain-mingw-i686.cmake).
set(sfx_windows_launcher_default "")
if(SFX_WINDOWS_BUILD_DIR)
  get_filename_component(sfx_windows_launcher_default "${SFX_WINDOWS_BUILD_DIR}/bin/sfxmain.exe"
                         ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
endif()
set(SFX_WINDOWS_LAUNCHER "${sfx_windows_launcher_default}" CACHE FILEPATH
    "The cross-built sfxmain.exe to install as the launcher sfxpack packs by default")
if(SFX_WINDOWS_LAUNCHER)
  # The build tree is laid out like an install, so build/bin/sfxpack finds it too.
  set(sfx_launcher_in_build "${CMAKE_BINARY_DIR}/${SFX_INSTALL_LAUNCHER_DIR}/sfxmain.exe")
  add_custom_command(OUTPUT "${sfx_launcher_in_build}"
    COMMAND ${CMAKE_COMMAND} -E copy "${SFX_WINDOWS_LAUNCHER}" "${sfx_launcher_in_build}"
    DEPENDS "${SFX_WINDOWS_LAUNCHER}" VERBATIM)
  add_custom_target(sfx_windows_launcher ALL DEPENDS "${sfx_launcher_in_build}")
  install(FILES "${SFX_WINDOWS_LAUNCHER}" DESTINATION ${SFX_INSTALL_LAUNCHER_DIR})
else()
  message(STATUS "SFX_WINDOWS_LAUNCHER is not set: the install carries no Windows launcher, "
                  "and sfxpack pack needs --stub")
endif()

set(SFX_INSTALL_POSIX_LAUNCHER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/sfx)
# Not the multiarch library directory: find_package looks there only in
# projects that enable a compiled language, and one that only packs need not.
set(SFX_INSTALL_CMAKE_DIR lib/cmake/sfx)

install(TARGETS sfxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sfxmain RUNTIME DESTINATION ${SFX_INSTALL_POSIX_LAUNCHER_DIR})
install(FILES README.md SECURITY.md LICENSE THIRD-PARTY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man page is made from the same text as --help; help2man takes its date
# from SOURCE_DATE_EPOCH when that is set. A developer's build goes without it
# where help2man is missing; the release asks for it (-DSFX_MAN_PAGE=ON).
find_program(SFX_HELP2MAN help2man)
if(SFX_HELP2MAN)
  set(sfx_man_page_default ON)
else()
  set(sfx_man_page_default OFF)
  message(STATUS "help2man not found: no man page (-DSFX_MAN_PAGE=ON to require it)")
endif()
option(SFX_MAN_PAGE "Make and install the man page sfxpack.1 (needs help2man)"
       ${sfx_man_page_default})
if(SFX_MAN_PAGE)
  if(NOT SFX_HELP2MAN)
    message(FATAL_ERROR "SFX_MAN_PAGE is ON but help2man is missing: install it, "
                        "or configure with -DSFX_MAN_PAGE=OFF")
  endif()
  set(sfx_man "${CMAKE_BINARY_DIR}/man/sfxpack.1")
  # help2man runs one program with --help: this one gives it every command's text.
  set(sfx_man_source "${CMAKE_BINARY_DIR}/man/source/sfxpack")
  file(GENERATE OUTPUT "${sfx_man_source}"
       CONTENT "#!/bin/sh\nexec sh '${CMAKE_SOURCE_DIR}/cmake/help_for_man.sh' '$<TARGET_FILE:sfxpack>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  add_custom_command(OUTPUT "${sfx_man}.gz"
    COMMAND "${SFX_HELP2MAN}" --no-info --section=1
            --name=make\ and\ check\ the\ containers\ of\ a\ self-extracting\ launcher
            --include=${CMAKE_SOURCE_DIR}/sfxpack/sfxpack.h2m
            --output=${sfx_man} "${sfx_man_source}"
    COMMAND gzip -n -9 -f -k "${sfx_man}"
    DEPENDS sfxpack "${CMAKE_SOURCE_DIR}/cmake/help_for_man.sh" VERBATIM)
  add_custom_target(sfx_man_page ALL DEPENDS "${sfx_man}.gz")
  install(FILES "${sfx_man}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_package_config_file(cmake/sfxConfig.cmake.in
  "${CMAKE_BINARY_DIR}/cmake/sfxConfig.cmake"
  INSTALL_DESTINATION ${SFX_INSTALL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR SFX_INSTALL_LAUNCHER_DIR SFX_INSTALL_POSIX_LAUNCHER_DIR)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/cmake/sfxConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES "${CMAKE_BINARY_DIR}/cmake/sfxConfig.cmake"
              "${CMAKE_BINARY_DIR}/cmake/sfxConfigVersion.cmake"
              cmake/sfxAddContainer.cmake
              cmake/sfxPackTree.cmake
        DESTINATION ${SFX_INSTALL_CMAKE_DIR})

include(cmake/debian_package.cmake)
