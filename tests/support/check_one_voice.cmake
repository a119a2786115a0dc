# The README, the man page and `--help` are three texts a user may read
# alone, so each must make the claims that matter, and the same ones: the
# exit statuses (the same ending signals, by name), where pnpm runs the
# scripts, and how the main index is replaced.
#   cmake -DREADME=<README.md> -DMANPAGE=<mkcomponent.1.in> -DPROGRAM=<mkcomponent> -P
cmake_minimum_required(VERSION 3.25)

# The text after the first BEGIN up to the next END (both literal), its
# whitespace runs made single spaces; empty when BEGIN is not there.
function(section text begin end out_var)
  set(body "")
  string(FIND "${text}" "${begin}" at)
  if(NOT at EQUAL -1)
    string(LENGTH "${begin}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 body)
    string(FIND "${body}" "${end}" stop)
    if(NOT stop EQUAL -1)
      string(SUBSTRING "${body}" 0 ${stop} body)
    endif()
  endif()
  string(REGEX REPLACE "[ \t\n]+" " " body "${body}")
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

# The man page as read: its macros and escapes gone, its lines joined.
function(roff_as_text roff out_var)
  string(REGEX REPLACE "\n\\.[A-Za-z]+" "\n" text "${roff}")
  string(REPLACE "\\-" "-" text "${text}")
  string(REPLACE "\\(lq" "\"" text "${text}")
  string(REPLACE "\\(rq" "\"" text "${text}")
  string(REPLACE "\\e" "\\" text "${text}")
  string(REPLACE "\"" "" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The ending signals a text names, sorted, without duplicates.
function(signal_names text out_var)
  string(REGEX MATCHALL "SIG[A-Z0-9]+" names "${text}")
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

file(READ "${README}" readme)
file(READ "${MANPAGE}" manpage)
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
roff_as_text("${manpage}" man_text)
string(REGEX REPLACE "[ \t\n]+" " " readme_all "${readme}")
string(REGEX REPLACE "[ \t\n]+" " " man_all "${man_text}")
string(REGEX REPLACE "[ \t\n]+" " " help_all "${help}")

section("${readme}" "\n## Exit status\n" "\n## " readme_exit)
section("${manpage}" "\n.SH EXIT STATUS\n" "\n.SH " man_exit_roff)
roff_as_text("${man_exit_roff}" man_exit)
section("${help}" "\nExit status:" "\n\n" help_exit)
foreach(source readme man help)
  if(${source}_exit STREQUAL "")
    message(FATAL_ERROR "no exit status section in the ${source}")
  endif()
endforeach()

set(sources readme man help)
set(failures "")
signal_names("${readme_exit}" readme_signals)
foreach(source IN LISTS sources)
  signal_names("${${source}_exit}" signals)
  if(NOT signals STREQUAL readme_signals)
    string(APPEND failures "the ${source}'s exit status names ${signals}, the README's ${readme_signals}\n")
  endif()
endforeach()

# <claim>|<regular expression> in the exit status of each.
set(exit_claims
    "a failed format or lint still exits 0|format.* or lint.*fail|fail.*format.* or lint"
    "a missing argument exits 1|argument is missing"
    "the real-time signals end it too|real-time signals"
    "Ctrl-C or Ctrl-Break on Windows|Ctrl-C.*0xC000013A"
    "a signal while the main index is written|while the main index (is|was) written"
    "the old index is kept|old index (is )?kept")
# <claim>|<regular expression> anywhere in each.
set(whole_claims
    "the scripts run at the package root|package root"
    "every run replaces the main index in one step|[Ee]very run.*replaces the main index in one step"
    "where a rename cannot keep what the run sees, it writes in place|writes? (it )?in place")
foreach(kind exit whole)
  foreach(claim IN LISTS ${kind}_claims)
    string(REGEX MATCH "^([^|]*)\\|(.*)$" parts "${claim}")
    set(what "${CMAKE_MATCH_1}")
    set(pattern "${CMAKE_MATCH_2}")
    foreach(source IN LISTS sources)
      if(kind STREQUAL "exit")
        set(text "${${source}_exit}")
      else()
        set(text "${${source}_all}")
      endif()
      if(NOT text MATCHES "${pattern}")
        string(APPEND failures "the ${source} does not say: ${what} (/${pattern}/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The README, the man page and --help disagree:\n${failures}")
endif()
message(STATUS "The README, the man page and --help name the same ${readme_signals} and make the same claims")
