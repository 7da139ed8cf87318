# sfx_add_container(NAME <target> DIRECTORY <tree> OUTPUT <file>
#                   [STUB <launcher>] [EXECUTION_LEVEL <level>])
#
# Adds the target <target>, built by default, that packs <tree> into the
# container <file> with sfx::sfxpack. Without STUB the Windows launcher
# installed with sfxpack is used. EXECUTION_LEVEL is passed on as
# --execution-level. The container is packed again when a file or directory
# of the tree changes, appears or goes: the tree is globbed at build time
# (CONFIGURE_DEPENDS) and its directories are dependencies too, whose times
# change when an entry is added or removed.
function(sfx_add_container)
  cmake_parse_arguments(PARSE_ARGV 0 SFX "" "NAME;DIRECTORY;OUTPUT;STUB;EXECUTION_LEVEL" "")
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
  file(GLOB_RECURSE tree_entries CONFIGURE_DEPENDS LIST_DIRECTORIES true "${tree}/*")

  set(options)
  set(depends ${tree} ${tree_entries} $<TARGET_FILE:sfx::sfxpack>)
  if(SFX_STUB)
    get_filename_component(stub "${SFX_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --stub "${stub}")
    list(APPEND depends "${stub}")
  elseif(EXISTS "${SFX_WINDOWS_LAUNCHER}")
    list(APPEND depends "${SFX_WINDOWS_LAUNCHER}")
  endif()
  if(SFX_EXECUTION_LEVEL)
    list(APPEND options --execution-level "${SFX_EXECUTION_LEVEL}")
  endif()

  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND sfx::sfxpack pack ${options} -o "${output}" "${tree}"
    DEPENDS ${depends}
    COMMENT "Packing ${SFX_DIRECTORY} into ${SFX_OUTPUT}"
    VERBATIM)
  add_custom_target(${SFX_NAME} ALL DEPENDS "${output}")
endfunction()
