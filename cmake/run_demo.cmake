# Scaffolds a Card into a fresh copy of the example project, as a user would.
#   -DMKCOMPONENT=<program> -DSOURCE=<example project> -DDESTINATION=<copy>
#   -DTOOLS=<folder for pnpm, its store and the tools' HOME>
# The copy is installed with pnpm (installed with npm first when pnpm is not on
# PATH, and Node.js too when the one on PATH is too old), so the format and
# lint runs are Prettier's and ESLint's own. Where they cannot be had, the demo
# fails with the reason before it runs the program: a Card left unformatted
# and unlinted is not the demo.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/front_end_project.cmake")

mkc_isolate_tool_home("${TOOLS}")
mkc_copy_project("${SOURCE}" "${DESTINATION}")
message(STATUS "Demo project: ${DESTINATION}")

mkc_find_or_install_pnpm("${SOURCE}" "${TOOLS}" pnpm)
if(NOT pnpm_STATUS STREQUAL "ready")
  message(FATAL_ERROR "Cannot install the demo project: ${pnpm_REASON}")
endif()
message(STATUS "Installing the demo project with ${pnpm_PNPM}")
mkc_install_project("${pnpm_PNPM}" "${DESTINATION}" "${TOOLS}" install_status)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "pnpm install failed in ${DESTINATION} (status ${install_status})")
endif()

message(STATUS "Running: mkcomponent card src/components")
execute_process(COMMAND "${MKCOMPONENT}" card src/components
                WORKING_DIRECTORY "${DESTINATION}"
                RESULT_VARIABLE status)
file(READ "${DESTINATION}/src/components/index.ts" index)
message(STATUS "Exit status: ${status}")
message(STATUS "src/components/index.ts now reads:\n${index}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mkcomponent failed")
endif()
