#!/usr/bin/env bash
# The memcheck run of the normal build (which must not have been left out),
# then every unit and command-line test again under AddressSanitizer and
# UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/analysis-packages.sh
ensure_packages valgrind

[ -f build/debug/CMakeCache.txt ] || cmake --workflow --preset test
# Configured again, in case valgrind came only now.
cmake --preset debug >/dev/null
ctest --test-dir build/debug -L memcheck --no-tests=error --output-on-failure

cmake --workflow --preset asan
