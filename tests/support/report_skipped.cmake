# Names each test of the last ctest run that skipped itself, with its reason,
# so that no test is passed over in silence. ctest runs it after the tests
# (CTEST_CUSTOM_POST_TEST); the CI runs it to fail on a skip it does not
# expect. Run with `cmake -DLOG=<Testing/Temporary/LastTest.log> -P`, and
#   -DNAMES=<file>  to write the skipped tests' names there, one a line
#   -DHINT=<text>   to say after the list how to run them all.
cmake_minimum_required(VERSION 3.25)

# While ctest still runs (as when it runs this), the log is in <log>.tmp,
# which replaces the log as ctest ends.
if(EXISTS "${LOG}.tmp" AND (NOT EXISTS "${LOG}" OR "${LOG}.tmp" IS_NEWER_THAN "${LOG}"))
  set(LOG "${LOG}.tmp")
endif()
if(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" log)

# GoogleTest writes "<file>:<line>: Skipped", the reason, then
# "[  SKIPPED ] <test> (<time>)". Only string searches: the output may hold
# anything, list separators and brackets included.
set(marker ": Skipped\n")
string(LENGTH "${marker}" marker_length)
set(report "")
set(names "")
while(TRUE)
  string(FIND "${log}" "${marker}" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR at "${at} + ${marker_length}")
  string(SUBSTRING "${log}" ${at} -1 log)
  string(FIND "${log}" "[  SKIPPED ] " end)
  if(end EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${log}" 0 ${end} reason)
  string(STRIP "${reason}" reason)
  string(REPLACE "\n" " " reason "${reason}")
  math(EXPR end "${end} + 13")
  string(SUBSTRING "${log}" ${end} -1 log)
  string(FIND "${log}" " (" name_end)
  string(SUBSTRING "${log}" 0 ${name_end} name)
  if(reason STREQUAL "")
    set(reason "no reason given")
  endif()
  string(APPEND report "  ${name}: ${reason}\n")
  string(APPEND names "${name}\n")
endwhile()

if(DEFINED NAMES)
  file(WRITE "${NAMES}" "${names}")
endif()
if(report STREQUAL "")
  return()
endif()
set(report "Skipped tests, each with its reason:\n${report}")
if(HINT)
  string(APPEND report "${HINT}\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${report}")
