# Copies the demo project afresh and runs mkcomponent in it, as a user would.
file(REMOVE_RECURSE "${DESTINATION}")
file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
message(STATUS "Demo project: ${DESTINATION}")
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
