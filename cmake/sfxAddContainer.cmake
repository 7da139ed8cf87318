# sfx_add_container(NAME <target> DIRECTORY <tree> OUTPUT <file>
#                   [STUB <launcher>] [PROGRAM <path in the tree>]
#                   [EXECUTION_LEVEL <level>] [ICON <file.ico>]
#                   [DEPENDS <target or file>...])
#
# Adds the target <target>, built by default, that packs <tree> into the
# container <file> with sfx::sfxpack. Without STUB the Windows launcher
# installed with sfxpack is used. PROGRAM is passed on as --program and
# EXECUTION_LEVEL as --execution-level: invoker, highest or admin, or the
# manifest's own asInvoker, highestAvailable or requireAdministrator. ICON
# is passed on as --icon; a change to it packs the container again.
#
# DEPENDS names the targets or the custom commands' output files that make
# the tree (or the stub), when it is made during the build. The tree is looked
# at when the target builds, not when the project is configured: it is packed
# again when an entry appears, goes, changes its size or is newer than the
# container, and left alone otherwise.

# Where this file lies, kept for the function's callers.
set(SFX_PACK_TREE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/sfxPackTree.cmake")

function(sfx_add_container)
  cmake_parse_arguments(PARSE_ARGV 0 SFX "" "NAME;DIRECTORY;OUTPUT;STUB;PROGRAM;EXECUTION_LEVEL;ICON"
                        "DEPENDS")
  foreach(required NAME DIRECTORY OUTPUT)
    if(NOT SFX_${required})
      message(FATAL_ERROR "sfx_add_container: ${required} is required")
    endif()
  endforeach()
  if(SFX_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sfx_add_container: unexpected arguments: ${SFX_UNPARSED_ARGUMENTS}")
  endif()

  get_filename_component(tree "${SFX_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${SFX_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT SFX_DEPENDS AND NOT IS_DIRECTORY "${tree}")
    message(FATAL_ERROR "sfx_add_container(${SFX_NAME}): the DIRECTORY ${tree} does not exist "
                        "and nothing makes it: name the targets or files that make it with DEPENDS")
  endif()

  set(options)
  # Files whose change packs the container again.
  set(inputs "$<TARGET_FILE:sfx::sfxpack>")
  if(SFX_STUB)
    get_filename_component(stub "${SFX_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --stub "${stub}")
    list(APPEND inputs "${stub}")
  elseif(SFX_WINDOWS_LAUNCHER)
    list(APPEND inputs "${SFX_WINDOWS_LAUNCHER}")
  endif()
  if(SFX_PROGRAM)
    list(APPEND options --program "${SFX_PROGRAM}")
  endif()
  if(SFX_ICON)
    get_filename_component(icon "${SFX_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --icon "${icon}")
    list(APPEND inputs "${icon}")
  endif()
  if(SFX_EXECUTION_LEVEL)
    _sfx_execution_level_word(word "${SFX_NAME}" "${SFX_EXECUTION_LEVEL}")
    list(APPEND options --execution-level ${word})
  endif()

  set(state "${CMAKE_CURRENT_BINARY_DIR}/sfx_add_container/${SFX_NAME}")
  _sfx_bracketed(options_text ${options})
  _sfx_bracketed(inputs_text ${inputs})
  file(GENERATE OUTPUT "${state}.cmake" CONTENT
"set(SFX_SFXPACK [==[$<TARGET_FILE:sfx::sfxpack>]==])
set(SFX_TREE [==[${tree}]==])
set(SFX_OUTPUT [==[${output}]==])
set(SFX_PACK_OPTIONS${options_text})
set(SFX_INPUTS${inputs_text})
set(SFX_LISTING [==[${state}.listing]==])
")
  # Never made, so that the tree is looked at on every build; the script packs
  # only when it changed.
  set(check "${state}.check")
  set_source_files_properties("${check}" PROPERTIES SYMBOLIC TRUE)
  add_custom_command(OUTPUT "${check}"
    COMMAND ${CMAKE_COMMAND} "-DSFX_PACK_PARAMETERS=${state}.cmake" -P "${SFX_PACK_TREE_SCRIPT}"
    BYPRODUCTS "${output}"
    DEPENDS ${SFX_DEPENDS}
    VERBATIM)
  add_custom_target(${SFX_NAME} ALL DEPENDS "${check}")
endfunction()

# The level word sfxpack takes for one of either spelling; a configuration
# error for anything else.
function(_sfx_execution_level_word out name level)
  set(words invoker asInvoker highest highestAvailable admin requireAdministrator)
  list(FIND words "${level}" index)
  if(index EQUAL -1)
    message(FATAL_ERROR "sfx_add_container(${name}): EXECUTION_LEVEL ${level} is none of invoker, "
                        "highest, admin, asInvoker, highestAvailable, requireAdministrator")
  endif()
  math(EXPR index "${index} / 2 * 2")
  list(GET words ${index} word)
  set(${out} ${word} PARENT_SCOPE)
endfunction()

# Each argument as a bracket argument of CMake's language, so that any path
# reads back as it was written.
function(_sfx_bracketed out)
  set(text "")
  foreach(item IN LISTS ARGN)
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
