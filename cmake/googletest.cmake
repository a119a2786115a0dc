# GoogleTest for the test suites: an installed one when find_package sees
# it, else built from its sources. A cross build finds none for its target;
# Debian's googletest (a dependency of libgtest-dev) ships the sources in
# /usr/src/googletest, which build for any compiler.
find_package(GTest QUIET)
if(GTest_FOUND)
  return()
endif()

set(MKCOMPONENT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources to build when no installed GoogleTest is found")
if(NOT EXISTS ${MKCOMPONENT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR
    "The tests need GoogleTest, which is neither installed nor found as sources in "
    "\"${MKCOMPONENT_GOOGLETEST_SOURCE}\". Install it (on Debian or Ubuntu: apt-get install "
    "libgtest-dev), or point -DMKCOMPONENT_GOOGLETEST_SOURCE=<dir> at a GoogleTest source tree, "
    "or configure with -DMKCOMPONENT_BUILD_TESTS=OFF to build the program alone.")
endif()

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${MKCOMPONENT_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
