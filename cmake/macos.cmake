# Both macOS cross builds, configured instead of the program (preset macos):
# each architecture's preset (macos-arm64, macos-x64) is configured and built
# in its own tree, build/<preset>, with the release program and every test
# suite. Zig is fetched once, here, before either build needs it.

get_filename_component(zig_home "${PROJECT_SOURCE_DIR}/build/zig-0.11.0" ABSOLUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" -DZIG_HOME=${zig_home} -P "${PROJECT_SOURCE_DIR}/cmake/fetch_zig.cmake"
                COMMAND_ERROR_IS_FATAL ANY)

set(MKCOMPONENT_MACOS_PRESETS macos-arm64 macos-x64 CACHE STRING "The macOS presets the preset macos builds")
set(macos_targets "")
set(previous "")
foreach(preset IN LISTS MKCOMPONENT_MACOS_PRESETS)
  # The nested builds run their own build tool: the jobserver of a make that
  # runs this is not theirs to use.
  add_custom_target(${preset}
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS ${CMAKE_COMMAND} --preset ${preset}
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS ${CMAKE_COMMAND} --build --preset ${preset}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "The macOS build of preset ${preset}, in build/${preset}"
    USES_TERMINAL
    VERBATIM)
  # One after the other: each build already uses every job it is given.
  if(previous)
    add_dependencies(${preset} ${previous})
  endif()
  set(previous ${preset})
  list(APPEND macos_targets ${preset})
endforeach()
add_custom_target(macos ALL DEPENDS ${macos_targets})
