# What both macOS cross toolchains share (cmake/macos-arm64.cmake,
# cmake/macos-x64.cmake): `zig c++` for the target ZIG_TARGET, from the Zig
# that cmake/fetch_zig.cmake installs into build/. Zig carries macOS's libc
# headers and stubs and builds libc++ from its sources, so no Apple SDK is
# needed; libc++ is linked statically, the program depends on libSystem
# alone. Zig's caches go into the build tree too.
set(CMAKE_SYSTEM_NAME Darwin)

get_filename_component(zig_home "${CMAKE_CURRENT_LIST_DIR}/../build/zig-0.11.0" ABSOLUTE)
if(NOT EXISTS "${zig_home}/.installed")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DZIG_HOME=${zig_home} -P "${CMAKE_CURRENT_LIST_DIR}/fetch_zig.cmake"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

# CMake runs a compiler as one program: a script a tool, which names the
# target and the caches.
set(zig_wrappers "${zig_home}/wrappers")
function(mkcomponent_script name text)
  set(script "${zig_wrappers}/${name}")
  if(NOT EXISTS "${script}")
    file(WRITE "${script}.new" "#!/bin/sh\n${text}")
    file(CHMOD "${script}.new" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME "${script}.new" "${script}")
  endif()
endfunction()
# Zig's linker refuses -v, which CMake passes when it asks the compiler
# what it links by default: dropped, the answer comes from the rest.
function(mkcomponent_zig_wrapper name command)
  mkcomponent_script(${name} "ZIG_GLOBAL_CACHE_DIR='${zig_home}/cache' ZIG_LOCAL_CACHE_DIR='${zig_home}/cache'
export ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR
for argument in \"$@\"; do
  shift
  [ \"$argument\" = -Wl,-v ] || set -- \"$@\" \"$argument\"
done
exec '${zig_home}/zig' ${command} \"$@\"
")
endfunction()
mkcomponent_zig_wrapper(${ZIG_TARGET}-c++ "c++ -target ${ZIG_TARGET}")
mkcomponent_zig_wrapper(${ZIG_TARGET}-cc "cc -target ${ZIG_TARGET}")
mkcomponent_zig_wrapper(zig-ar ar)
mkcomponent_zig_wrapper(zig-ranlib ranlib)

set(CMAKE_C_COMPILER "${zig_wrappers}/${ZIG_TARGET}-cc")
set(CMAKE_CXX_COMPILER "${zig_wrappers}/${ZIG_TARGET}-c++")
set(CMAKE_AR "${zig_wrappers}/zig-ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${zig_wrappers}/zig-ranlib" CACHE FILEPATH "")
# The program links no library of its own, so nothing needs its install
# names changed. A strip after the link would invalidate the ad-hoc code
# signature that arm64 macOS requires and Zig's linker writes; a release
# build has no debug information to strip anyway.
mkcomponent_script(install_name_tool "echo 'install_name_tool: not part of the Zig cross build' >&2\nexit 1\n")
mkcomponent_script(strip "exit 0\n")
set(CMAKE_INSTALL_NAME_TOOL "${zig_wrappers}/install_name_tool" CACHE FILEPATH "")
set(CMAKE_STRIP "${zig_wrappers}/strip" CACHE FILEPATH "")

# The few macOS headers Zig lacks, searched after all of its own.
set(CMAKE_C_FLAGS_INIT "-idirafter ${CMAKE_CURRENT_LIST_DIR}/zig-macos-include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${CMAKE_CURRENT_LIST_DIR}/zig-macos-include")

# Nothing of this machine's libraries or headers belongs in a Mac program.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH "${zig_home}")
