# Cross-compiles for macOS on Intel Macs with `zig c++`: cmake --preset macos-x64
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
