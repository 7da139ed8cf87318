# The Debian package (cpack -G DEB from the build tree; scripts/release.sh).
# Its time stamps follow SOURCE_DATE_EPOCH, and nothing in it depends on when
# or where it was built.

set(SFX_PACKAGE_MAINTAINER "sfx maintainers <sfx-maintainers@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

# What Debian asks of every package beyond the install: the copyright file
# and a compressed changelog (changelog.gz: the package is its own upstream),
# in the package's documentation directory.
set(sfx_debian_dir "${CMAKE_BINARY_DIR}/debian")
file(READ "${CMAKE_SOURCE_DIR}/LICENSE" sfx_license)
file(READ "${CMAKE_SOURCE_DIR}/THIRD-PARTY.md" sfx_third_party)
file(WRITE "${sfx_debian_dir}/copyright"
     "sfx ${PROJECT_VERSION}: a self-extracting launcher for Windows installers.\n\n"
     "Licensed under the Boost Software License 1.0:\n\n${sfx_license}\n\n${sfx_third_party}")
string(TIMESTAMP sfx_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${sfx_debian_dir}/changelog"
     "sfx (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${SFX_PACKAGE_MAINTAINER}  ${sfx_changelog_date}\n")
add_custom_command(OUTPUT "${sfx_debian_dir}/changelog.gz"
  COMMAND gzip -n -9 -f -k "${sfx_debian_dir}/changelog"
  DEPENDS "${sfx_debian_dir}/changelog" VERBATIM)
add_custom_target(sfx_debian_files ALL DEPENDS "${sfx_debian_dir}/changelog.gz")
install(FILES "${sfx_debian_dir}/copyright" "${sfx_debian_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SFX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SFX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting launcher for Windows installers")
# The synopsis is the summary above; CPack indents these lines and marks the
# empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"sfxpack packs a directory tree holding a Windows installer into one
executable: a small 32-bit Windows launcher (sfxmain.exe, included) followed
by the tree and a catalogue. Started on Windows, the launcher extracts the
tree into a private temporary directory, runs the installer with a reduced
environment, waits for it and removes the directory again.

sfxpack also lists, verifies and extracts such containers, code-signed ones
included. The package carries the launcher built for Linux as well, and a
CMake package whose sfx_add_container() packs a tree as part of a build.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Everything the install holds, and the Debian files besides.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};sfx;ALL;/"
    "${CMAKE_BINARY_DIR};sfx;debian;/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
