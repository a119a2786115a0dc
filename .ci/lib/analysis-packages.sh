# shellcheck shell=bash
# Sourced by the analysis steps: the Debian packages they use.
# clang 16 rather than Debian 12's default clang 14, which cannot compile
# libstdc++ 12's std::expected; libclang-rt-16-dev brings libFuzzer and the
# sanitizer runtimes for it.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
analysis_packages=(valgrind cppcheck clang-16 clang-tidy-16 libclang-rt-16-dev)
