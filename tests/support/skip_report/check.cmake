# The skip report over a small log: each skipped test once, with its
# reason on one line (brackets and semicolons kept), none for a test that
# passed, and the hint last. Run with `cmake -DWORK=<scratch dir> -P`.
cmake_minimum_required(VERSION 3.25)
set(here ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -DLOG=${here}/LastTest.log -DNAMES=${WORK}/names "-DHINT=Run as root."
                        -P ${here}/../report_skipped.cmake
                OUTPUT_VARIABLE report COMMAND_ERROR_IS_FATAL ANY)
set(expected "Skipped tests, each with its reason:
  FaultTest.A: mounting a tmpfs needs root; really [x]
  B.C: no reason given
  D.E: two lines
Run as root.
")
if(NOT report STREQUAL expected)
  message(FATAL_ERROR "the report:\n${report}\nexpected:\n${expected}")
endif()
file(READ ${WORK}/names names)
if(NOT names STREQUAL "FaultTest.A\nB.C\nD.E\n")
  message(FATAL_ERROR "the names:\n${names}")
endif()
