# Cross-compiles for macOS on Apple silicon with `zig c++`: cmake --preset macos-arm64
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(ZIG_TARGET aarch64-macos.11.0) # macOS 11, the first for Apple silicon
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
