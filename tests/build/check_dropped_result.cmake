# A dropped error must not compile: builds dropped_result.cpp with the
# project's warning flags and -Werror, once keeping the result (must build)
# and once dropping it (must fail, and for that reason).
#   cmake -DCOMPILER=... -DSTANDARD_FLAG=... -DSOURCE_DIR=... -P check_dropped_result.cmake
set(flags ${STANDARD_FLAG} -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I${SOURCE_DIR}/src)
set(source ${SOURCE_DIR}/tests/build/dropped_result.cpp)

execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE kept ERROR_VARIABLE kept_log)
if(NOT kept EQUAL 0)
  message(FATAL_ERROR "keeping the result should compile:\n${kept_log}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} -DDROP_THE_RESULT ${source}
                RESULT_VARIABLE dropped ERROR_VARIABLE dropped_log)
if(dropped EQUAL 0)
  message(FATAL_ERROR "dropping a Result compiled without an error")
endif()
if(NOT dropped_log MATCHES "nodiscard|unused-result|ignoring return value")
  message(FATAL_ERROR "dropping a Result failed for another reason:\n${dropped_log}")
endif()
message(STATUS "a dropped Result fails the -Werror build:\n${dropped_log}")
