# CTest fixture set-up of the end-to-end tests, run with `cmake -P`:
#   -DSOURCE=<the example project> -DWORK=<a folder in the build tree>
# Installs the project once into WORK/project, which each test copies, and
# writes WORK/status for the tests: "ready" and the pnpm program on the next
# line, or "skip" and the reason when there is no pnpm to be had. A skip is
# announced on standard output, which the test's SKIP_REGULAR_EXPRESSION
# matches, so that CTest reports it as skipped rather than passed.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/front_end_project.cmake")

foreach(variable SOURCE WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# A status left by an earlier run must not outlive a failing set-up.
file(REMOVE "${WORK}/status")
# Copies that tests ended by a crash or a time-out could not remove.
file(REMOVE_RECURSE "${WORK}/runs")
mkc_isolate_tool_home("${WORK}")

mkc_find_or_install_pnpm("${SOURCE}" "${WORK}" pnpm)
if(pnpm_STATUS STREQUAL "unavailable")
  file(WRITE "${WORK}/status" "skip\n${pnpm_REASON}\n")
  message(STATUS "end-to-end tests skipped: ${pnpm_REASON}")
  return()
elseif(NOT pnpm_STATUS STREQUAL "ready")
  message(FATAL_ERROR "${pnpm_REASON}")
endif()

message(STATUS "Installing ${WORK}/project with ${pnpm_PNPM}")
mkc_copy_project("${SOURCE}" "${WORK}/project")
mkc_install_project("${pnpm_PNPM}" "${WORK}/project" "${WORK}" install_status)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "pnpm install failed in ${WORK}/project (status ${install_status})")
endif()
file(MAKE_DIRECTORY "${WORK}/runs")
file(WRITE "${WORK}/status" "ready\n${pnpm_PNPM}\n")
