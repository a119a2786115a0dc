# The npm packages, configured instead of the program (preset npm): one
# package per platform with that platform's static release program, and the
# main package mkcomponent, whose launcher runs the one that fits. Each
# platform's program is built through its own configure and build preset, so
# its toolchain, flags and static link are those of its release build. Every
# package is packed with `npm pack` into this build directory.

find_program(MKCOMPONENT_NPM_PROGRAM npm REQUIRED)

# <os>-<cpu>:<configure and build preset>:<program file>. The os and cpu are
# Node's names (process.platform, process.arch), which npm's "os" and "cpu"
# fields use too; the package of a platform is mkcomponent-<os>-<cpu>. Each
# preset builds in build/<preset>.
set(MKCOMPONENT_NPM_PLATFORMS
    "linux-x64:package:mkcomponent;linux-arm64:arm64-package:mkcomponent;win32-x64:windows-package:mkcomponent.exe;darwin-arm64:macos-arm64:mkcomponent;darwin-x64:macos-x64:mkcomponent"
    CACHE STRING "The platform packages: <os>-<cpu>:<preset>:<program file>, one per platform")

# Programs built elsewhere (the hosted workflow's runners), packed as they
# are: <dir>/<os>-<cpu>/<program file>. Empty: each is built here.
set(MKCOMPONENT_NPM_PREBUILT "" CACHE PATH "A directory of prebuilt programs, <os>-<cpu>/<program file>")

cmake_host_system_information(RESULT MKCOMPONENT_NPM_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
set(MKCOMPONENT_NPM_JOBS ${MKCOMPONENT_NPM_JOBS} CACHE STRING "Parallel jobs of each program's build")

set(npm_staging ${PROJECT_BINARY_DIR}/packages)
set(npm_pack_arguments -DNPM=${MKCOMPONENT_NPM_PROGRAM} -DDESTINATION=${PROJECT_BINARY_DIR}
                       -DCACHE=${PROJECT_BINARY_DIR}/npm-cache -DVERSION=${PROJECT_VERSION})
set(optional_dependencies "")
set(platform_targets "")
foreach(platform IN LISTS MKCOMPONENT_NPM_PLATFORMS)
  if(NOT platform MATCHES "^(([a-z0-9]+)-([a-z0-9]+)):([^:]+):([^:]+)$")
    message(FATAL_ERROR "MKCOMPONENT_NPM_PLATFORMS: '${platform}' is not <os>-<cpu>:<preset>:<program file>")
  endif()
  set(NPM_PLATFORM ${CMAKE_MATCH_1})
  set(NPM_OS ${CMAKE_MATCH_2})
  set(NPM_CPU ${CMAKE_MATCH_3})
  set(preset ${CMAKE_MATCH_4})
  set(program ${CMAKE_MATCH_5})
  set(package mkcomponent-${NPM_PLATFORM})
  configure_file(npm/platform/package.json.in ${npm_staging}/${package}/package.json @ONLY)
  add_custom_target(npm-${NPM_PLATFORM}
    COMMAND ${CMAKE_COMMAND} ${npm_pack_arguments} -DPACKAGE=${npm_staging}/${package}
            -DPRESET=${preset} -DPROGRAM=${program} -DJOBS=${MKCOMPONENT_NPM_JOBS}
            "-DPREBUILT=$<$<BOOL:${MKCOMPONENT_NPM_PREBUILT}>:${MKCOMPONENT_NPM_PREBUILT}/${NPM_PLATFORM}/${program}>"
            -P ${PROJECT_SOURCE_DIR}/cmake/npm_pack.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "npm package ${package}: the release program of preset ${preset}"
    USES_TERMINAL
    VERBATIM)
  list(APPEND platform_targets npm-${NPM_PLATFORM})
  list(APPEND optional_dependencies "    \"${package}\": \"${PROJECT_VERSION}\"")
endforeach()

list(JOIN optional_dependencies ",\n" NPM_OPTIONAL_DEPENDENCIES)
configure_file(npm/mkcomponent/package.json.in ${npm_staging}/mkcomponent/package.json @ONLY)
add_custom_target(npm-main
  COMMAND ${CMAKE_COMMAND} ${npm_pack_arguments} -DPACKAGE=${npm_staging}/mkcomponent
          -DLAUNCHER=${PROJECT_SOURCE_DIR}/npm/mkcomponent/bin/mkcomponent.js
          -P ${PROJECT_SOURCE_DIR}/cmake/npm_pack.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "npm package mkcomponent: the launcher"
  VERBATIM)

add_custom_target(npm ALL DEPENDS npm-main ${platform_targets})
