# shellcheck shell=bash
# Sourced by the CI steps that run a test suite: as root with every package
# installed, no test may skip itself, apart from those an emulator cannot run.
#   no_unexpected_skips BUILD_DIR ['Test.Name: why it cannot run here'...]
# fails when the last ctest run in BUILD_DIR skipped any other test, and
# lists the allowed ones that did skip, each with its reason.
no_unexpected_skips() {
  local build=$1 names
  shift
  [ -f "$build/Testing/Temporary/LastTest.log" ] || { echo "no test run in $build" >&2; return 1; }
  # Beside the log it is read from, not a temporary file that an ended step
  # would leave behind.
  names=$build/Testing/Temporary/skipped-test-names
  cmake "-DLOG=$build/Testing/Temporary/LastTest.log" "-DNAMES=$names" -P tests/support/report_skipped.cmake
  local unexpected=() name allowed
  while IFS= read -r name; do
    for allowed in "$@"; do
      if [ "${allowed%%: *}" = "$name" ]; then
        echo "allowed here: $allowed"
        continue 2
      fi
    done
    unexpected+=("$name")
  done <"$names"
  if [ ${#unexpected[@]} -gt 0 ]; then
    echo "$build: ${#unexpected[@]} test(s) skipped that must run here: ${unexpected[*]}" >&2
    return 1
  fi
  echo "$build: no test skipped that could run here"
}
