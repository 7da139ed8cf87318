# Packs a tree into its container when the tree changed since it was last
# packed; run with cmake -DSFX_PACK_PARAMETERS=<file> -P by the target that
# sfx_add_container() adds. The parameters file sets SFX_SFXPACK, SFX_TREE,
# SFX_OUTPUT, SFX_PACK_OPTIONS, SFX_INPUTS (the tool, the stub) and
# SFX_LISTING, where the tree's listing at the last pack is kept.
include("${SFX_PACK_PARAMETERS}")

if(NOT IS_DIRECTORY "${SFX_TREE}")
  message(FATAL_ERROR "sfx_add_container: the tree ${SFX_TREE} does not exist: "
                      "DEPENDS names what makes it")
endif()

# The listing (every entry, a file with its size) tells entries that appear
# or go; times tell a file changed in place.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${SFX_TREE}" "${SFX_TREE}/*")
list(SORT entries)
set(listing "")
set(changed FALSE)
if(NOT EXISTS "${SFX_OUTPUT}" OR NOT EXISTS "${SFX_LISTING}")
  set(changed TRUE)
endif()
foreach(entry IN LISTS entries)
  set(path "${SFX_TREE}/${entry}")
  if(IS_DIRECTORY "${path}")
    string(APPEND listing "${entry}/\n")
  else()
    file(SIZE "${path}" size)
    string(APPEND listing "${entry} ${size}\n")
  endif()
  if(NOT changed AND "${path}" IS_NEWER_THAN "${SFX_OUTPUT}")
    set(changed TRUE)
  endif()
endforeach()
foreach(input IN LISTS SFX_INPUTS)
  if(NOT changed AND EXISTS "${input}" AND "${input}" IS_NEWER_THAN "${SFX_OUTPUT}")
    set(changed TRUE)
  endif()
endforeach()
if(NOT changed)
  file(READ "${SFX_LISTING}" previous)
  if(NOT previous STREQUAL listing)
    set(changed TRUE)
  endif()
endif()
if(NOT changed)
  return()
endif()

message("Packing ${SFX_TREE} into ${SFX_OUTPUT}")
file(REMOVE "${SFX_LISTING}")
get_filename_component(output_dir "${SFX_OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND "${SFX_SFXPACK}" pack ${SFX_PACK_OPTIONS} -o "${SFX_OUTPUT}" "${SFX_TREE}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sfx_add_container: sfxpack could not pack ${SFX_TREE}")
endif()
file(WRITE "${SFX_LISTING}" "${listing}")
