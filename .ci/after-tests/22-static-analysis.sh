#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and cppcheck over src/, with zero
# findings allowed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages clang-tidy-16 cppcheck

# The compile commands of the normal build say how each file is compiled.
[ -f build/debug/compile_commands.json ] || cmake --preset debug >/dev/null
sources=$(grep -o '"file": "[^"]*"' build/debug/compile_commands.json | cut -d'"' -f4 |
  grep "^$PWD/src/" | sort -u)
[ -n "$sources" ] || { echo "no sources under src/ in the compile commands" >&2; exit 1; }

# clang 16 reads GCC's -std=c++23 as c++2b, and needs __cpp_concepts
# claimed to see libstdc++'s std::expected (see cmake/analysis.cmake).
echo "clang-tidy over $(echo "$sources" | wc -l) files"
# Its count of warnings it suppressed in system headers is left out.
echo "$sources" | xargs -P "$(nproc)" -n 1 clang-tidy-16 -p build/debug --quiet \
  --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L 2>&1 |
  { grep -v '^[0-9]* warnings\? generated\.$' || true; }

echo "cppcheck over src/"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --std=c++20 --quiet -I src src/
