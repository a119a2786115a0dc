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
# Each file has a limit of its own, so that a file the analysis cannot finish
# fails this step by name instead of holding the run: with the checks of
# .clang-tidy, the slowest file takes under 30 s on one core.
tidy_one() {
  local status=0
  timeout 300 clang-tidy-16 -p build/debug --quiet --extra-arg=-std=c++2b \
    --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L "$1" 2>&1 || status=$?
  [ "$status" -ne 124 ] || echo "clang-tidy did not finish $1 within 300 s" >&2
  return "$status"
}
export -f tidy_one
echo "$sources" | xargs -P "$(nproc)" -I{} bash -c 'tidy_one "$1"' _ {} |
  { grep -v '^[0-9]* warnings\? generated\.$' || true; }

echo "cppcheck over src/"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
  --std=c++20 --quiet -I src src/
