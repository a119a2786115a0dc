# Checks that every relative link of an installed README resolves: run with
# `cmake -DDIR=<the directory holding README.md> -P`. The README's links and
# those of the pages it links to are followed; each must name a file that
# is there and, with #anchor, a heading of that file. Links to the web are
# left alone. Fails listing every link that does not resolve.
# With -DBUILD=<build tree> -DPREFIX=<dir>, that build is installed into the
# emptied PREFIX first, DIR being where the README lands there.
cmake_minimum_required(VERSION 3.25)

if(BUILD)
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS "${DIR}/README.md")
  message(FATAL_ERROR "no README.md in ${DIR}")
endif()

# A heading's anchor as GitHub and most viewers make it: lower case, only
# letters, digits, spaces, hyphens and underscores kept, spaces as hyphens.
function(anchors_of file out_var)
  file(STRINGS "${file}" headings REGEX "^#+ ")
  set(anchors "")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^#+ +" "" heading "${heading}")
    string(TOLOWER "${heading}" heading)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" heading "${heading}")
    string(REPLACE " " "-" heading "${heading}")
    list(APPEND anchors "${heading}")
  endforeach()
  set(${out_var} "${anchors}" PARENT_SCOPE)
endfunction()

set(pending "${DIR}/README.md")
set(checked "")
set(broken "")
while(pending)
  list(POP_FRONT pending page)
  list(APPEND checked "${page}")
  get_filename_component(page_dir "${page}" DIRECTORY)
  file(READ "${page}" text)
  # Brackets and semicolons would break CMake's lists: the link targets are
  # matched without them.
  string(REPLACE "](" "\n<link>" text "${text}")
  string(REGEX MATCHALL "\n<link>[^]);[ \t\n]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\n<link>(.*)\\)$" "\\1" target "${link}")
    if(target MATCHES "^[a-z]+:")
      continue() # https:, mailto:
    endif()
    string(REGEX MATCH "#.*$" anchor "${target}")
    string(REGEX REPLACE "#.*$" "" file "${target}")
    if(file STREQUAL "")
      set(file "${page}")
    else()
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${page_dir}")
    endif()
    file(RELATIVE_PATH shown "${DIR}" "${page}")
    if(NOT EXISTS "${file}")
      list(APPEND broken "${shown}: ${target} (no such file)")
      continue()
    endif()
    if(anchor AND file MATCHES "\\.md$")
      string(SUBSTRING "${anchor}" 1 -1 anchor)
      anchors_of("${file}" anchors)
      if(NOT anchor IN_LIST anchors)
        list(APPEND broken "${shown}: ${target} (no such heading)")
      endif()
    endif()
    if(file MATCHES "\\.md$" AND NOT file IN_LIST checked AND NOT file IN_LIST pending)
      list(APPEND pending "${file}")
    endif()
  endforeach()
endwhile()

if(broken)
  list(JOIN broken "\n  " broken)
  message(FATAL_ERROR "links that do not resolve in ${DIR}:\n  ${broken}")
endif()
list(LENGTH checked pages)
message(STATUS "every link resolves in ${DIR} (${pages} pages)")
