# Instrumented builds for finding memory errors and undefined behaviour:
#   MKCOMPONENT_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer on
#                         everything built (the asan presets)
#   MKCOMPONENT_FUZZ      libFuzzer targets under tests/fuzz (clang only; the
#                         fuzz presets), added by the top CMakeLists.txt
# Included before any target is defined, so the flags reach every target.

option(MKCOMPONENT_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MKCOMPONENT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(MKCOMPONENT_SANITIZE OR MKCOMPONENT_FUZZ)
  if(MSVC)
    message(FATAL_ERROR "MKCOMPONENT_SANITIZE and MKCOMPONENT_FUZZ need GCC or clang")
  endif()
  # Any finding ends the process with a failure, so a test cannot pass
  # over one.
  set(mkcomponent_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${mkcomponent_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${mkcomponent_sanitizers})
endif()

if(MKCOMPONENT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MKCOMPONENT_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  # Older clang cannot compile libstdc++'s std::expected (it lacks
  # conditionally trivial special members).
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "MKCOMPONENT_FUZZ needs clang 16 or newer, not ${CMAKE_CXX_COMPILER_VERSION}")
  endif()
  # Coverage for libFuzzer in all code; only the fuzz targets get its main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # libstdc++ offers std::expected only when __cpp_concepts says C++20
  # concepts are complete, which clang before 19 does not claim although
  # it handles the header from clang 16 on. Claim it for this build.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
endif()
