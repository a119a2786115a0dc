# CTest fixture set-up of the end-to-end tests, run with `cmake -P`:
#   -DSOURCE=<the example project> -DWORK=<a folder in the build tree>
# Installs the project once into WORK/project, which each test copies, and
# writes WORK/status for the tests: "ready", then the directories to put first
# on PATH (pnpm's, and Node's when it installed one). Where no Node.js or pnpm
# can be had, it fails with the reason, and so the tests do not run: a test
# command that passed without them would claim work it did not do.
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
if(NOT pnpm_STATUS STREQUAL "ready")
  message(FATAL_ERROR "The end-to-end tests cannot run: ${pnpm_REASON}")
endif()

message(STATUS "Installing ${WORK}/project with ${pnpm_PNPM}")
mkc_copy_project("${SOURCE}" "${WORK}/project")
mkc_install_project("${pnpm_PNPM}" "${WORK}/project" "${WORK}" install_status)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "pnpm install failed in ${WORK}/project (status ${install_status})")
endif()
file(MAKE_DIRECTORY "${WORK}/runs")
file(WRITE "${WORK}/status" "ready\n${pnpm_PATH}\n")
