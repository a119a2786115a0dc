# Cross-compiles for Linux arm64 (aarch64) with Debian's g++-aarch64-linux-gnu:
#   cmake --preset arm64
# Programs of the build run through qemu-user (Debian's qemu-user-static),
# started explicitly: the machines this builds on need no binfmt_misc
# handler for arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ARM64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ARM64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static, so every program runs on any arm64 Linux, and under qemu
# without a target sysroot for its loader and libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# An absolute path: the tests start the emulator themselves with a PATH of
# their own. Only the tests need it (tests/CMakeLists.txt says so where it
# is missing): a release build runs nothing.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(MKCOMPONENT_QEMU_AARCH64 qemu-aarch64-static)
  if(MKCOMPONENT_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MKCOMPONENT_QEMU_AARCH64})
  endif()
endif()
