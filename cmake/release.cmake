# How the shipped program is built: -O2, and linked so that starting it
# loads no C++ runtime. A run is a few system calls and two children, so
# dynamic loading of libstdc++ would be a large share of its own cost.

option(MKCOMPONENT_STATIC "Link release builds of the program statically: fully where the \
toolchain can, else only the C++ runtime and libgcc" ON)

if(NOT MSVC)
  # CMake's default is -O3, which buys nothing here but size.
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
endif()

# Sanitizer runtimes cannot be linked statically.
if(MKCOMPONENT_STATIC AND NOT MSVC AND NOT APPLE AND NOT MKCOMPONENT_SANITIZE AND NOT MKCOMPONENT_FUZZ)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -static MKCOMPONENT_CAN_LINK_FULLY_STATIC)
  if(MKCOMPONENT_CAN_LINK_FULLY_STATIC)
    set(MKCOMPONENT_STATIC_LINK_OPTIONS -static)
  else()
    set(MKCOMPONENT_STATIC_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  endif()
  target_link_options(mkcomponent PRIVATE
                      "$<$<CONFIG:Release,MinSizeRel,RelWithDebInfo>:${MKCOMPONENT_STATIC_LINK_OPTIONS}>")
endif()
