# Packs one npm package with `npm pack`, run with `cmake -P` in the
# program's source directory:
#   -DPACKAGE=<staging directory, holding the configured package.json>
#   -DDESTINATION=<where the .tgz goes> -DNPM=<npm> -DCACHE=<npm's cache>
#   -DVERSION=<the project version>
# and for a platform package
#   -DPRESET=<configure and build preset> -DPROGRAM=<program file name>
#   [-DPREBUILT=<that program, built elsewhere, to pack instead of building it>]
# or for the main package
#   -DLAUNCHER=<the launcher script>
# A platform package gets the program as the preset's build installs it
# (stripped), in bin/; every package gets the README and the license.
cmake_minimum_required(VERSION 3.25)

foreach(variable PACKAGE DESTINATION NPM CACHE VERSION)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Whatever an earlier pack left, so the package holds only what is staged now.
file(REMOVE_RECURSE "${PACKAGE}/bin")
file(MAKE_DIRECTORY "${PACKAGE}/bin")

if(PREBUILT)
  if(NOT EXISTS "${PREBUILT}")
    message(FATAL_ERROR "no prebuilt program ${PREBUILT}")
  endif()
  # An artifact's download loses the executable bit.
  file(COPY "${PREBUILT}" DESTINATION "${PACKAGE}/bin"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
elseif(PRESET)
  # The nested builds run their own build tool: the jobserver of a make that
  # runs this script is not theirs to use.
  unset(ENV{MAKEFLAGS})
  unset(ENV{MFLAGS})
  # Its jobs are CMAKE_BUILD_PARALLEL_LEVEL's, or else one a core: the
  # platforms are built one after the other.
  if("$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${cores})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build --preset ${PRESET} COMMAND_ERROR_IS_FATAL ANY)
  set(installed "${PACKAGE}-installed")
  file(REMOVE_RECURSE "${installed}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install build/${PRESET} --strip --prefix "${installed}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS "${installed}/bin/${PROGRAM}")
    message(FATAL_ERROR "the build of preset ${PRESET} installed no bin/${PROGRAM}")
  endif()
  file(COPY "${installed}/bin/${PROGRAM}" DESTINATION "${PACKAGE}/bin")
  file(REMOVE_RECURSE "${installed}")
elseif(LAUNCHER)
  file(COPY "${LAUNCHER}" DESTINATION "${PACKAGE}/bin"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
else()
  message(FATAL_ERROR "neither PRESET nor LAUNCHER is set")
endif()
# The main package's "files" also take the pages the README links to.
file(COPY README.md LICENSE docs DESTINATION "${PACKAGE}")

file(READ "${PACKAGE}/package.json" manifest)
string(JSON name GET "${manifest}" name)
set(tarball "${DESTINATION}/${name}-${VERSION}.tgz")
file(REMOVE "${tarball}")
execute_process(COMMAND "${NPM}" pack --pack-destination "${DESTINATION}" --cache "${CACHE}"
                        --ignore-scripts --loglevel=notice
                WORKING_DIRECTORY "${PACKAGE}"
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${tarball}")
  message(FATAL_ERROR "npm pack made no ${tarball}")
endif()
message(STATUS "${tarball}")
