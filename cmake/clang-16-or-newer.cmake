# The compiler of the fuzz presets: the newest clang++ on PATH whose version
# is 16 or later, whatever its name (clang++-18 as Debian and Ubuntu name
# their versions, or a plain clang++). Older clang cannot compile libstdc++'s
# std::expected, and libFuzzer needs clang. CMAKE_CXX_COMPILER given on the
# command line wins.
if(CMAKE_CXX_COMPILER)
  return()
endif()

set(mkcomponent_clang_names clang++)
foreach(major RANGE 16 40)
  list(APPEND mkcomponent_clang_names clang++-${major})
endforeach()

set(mkcomponent_clang "")
set(mkcomponent_clang_version 0)
foreach(name IN LISTS mkcomponent_clang_names)
  unset(mkcomponent_clang_candidate) # find_program skips a search whose variable is set
  find_program(mkcomponent_clang_candidate ${name} NO_CACHE)
  if(NOT mkcomponent_clang_candidate)
    continue()
  endif()
  execute_process(COMMAND ${mkcomponent_clang_candidate} --version OUTPUT_VARIABLE banner ERROR_QUIET)
  if(banner MATCHES "clang version ([0-9]+(\\.[0-9]+)*)"
     AND CMAKE_MATCH_1 VERSION_GREATER_EQUAL 16
     AND CMAKE_MATCH_1 VERSION_GREATER mkcomponent_clang_version)
    set(mkcomponent_clang ${mkcomponent_clang_candidate})
    set(mkcomponent_clang_version ${CMAKE_MATCH_1})
  endif()
endforeach()

if(NOT mkcomponent_clang)
  message(FATAL_ERROR "no clang++ of version 16 or later on PATH (tried clang++ and clang++-16 to clang++-40); "
                      "install one, or configure with -DCMAKE_CXX_COMPILER=<clang++>")
endif()
set(CMAKE_CXX_COMPILER ${mkcomponent_clang})
