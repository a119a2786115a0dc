#!/usr/bin/env bash
# CONTRIBUTING.md's commands run: each example command of its "One test"
# runs, passes and runs at least one test; and its list of the tests that
# need root is the one the tests' own skip reasons make
# (tests/support/root_only_tests.sh), so that neither drifts from the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The examples run ctest again, which writes its logs over the test
# command's own, and later steps read those (15-memcheck.sh): they are put
# back however this step ends.
testing=build/debug/Testing/Temporary
saved=$(mktemp -d)
cp -p "$testing"/LastTest*.log "$saved"/ 2>/dev/null || true
restore() {
  rm -f "$testing"/LastTest*.log
  cp -p "$saved"/* "$testing"/ 2>/dev/null || true
  rm -rf "$saved"
}
trap restore EXIT

# The lines of the sh block under "### One test", each without its comment.
examples=$(awk '/^### One test$/ { section = 1; next }
  section && /^```sh$/ { block = 1; next }
  block && /^```$/ { exit }
  block { sub(/[ \t]+#.*$/, ""); if ($0 != "") print }' CONTRIBUTING.md)
[ -n "$examples" ] || { echo "CONTRIBUTING.md has no commands under \"### One test\"" >&2; exit 1; }

# How many tests a command ran, from what its runner prints: ctest's "out of
# N", GoogleTest's "[==========] N tests from", Node's "# pass N" (its skipped
# tests are not run).
tests_run() {
  local count
  count=$(sed -nE 's/.*tests failed out of ([0-9]+)$/\1/p; s/^\[==========\] ([0-9]+) tests? from .*/\1/p;
    s/^# pass ([0-9]+)$/\1/p' "$1" | tail -n 1)
  echo "${count:-0}"
}
log=build/debug/Testing/Temporary/contributing-example.log
mkdir -p "$(dirname "$log")"
failed=0
while IFS= read -r command; do
  echo "::: $command"
  status=0
  bash -c "$command" >"$log" 2>&1 || status=$?
  count=$(tests_run "$log")
  if [ "$status" -ne 0 ] || [ "$count" -eq 0 ]; then
    tail -n 30 "$log"
    echo "CONTRIBUTING.md's \`$command\` ran $count tests (status $status)" >&2
    failed=1
  else
    echo "ran $count tests"
  fi
done <<<"$examples"
[ "$failed" -eq 0 ]

# The list between its two markers, against the one the tests make.
listed=$(sed -n '/^<!-- root-only tests: made by tests\/support\/root_only_tests.sh -->$/,/^<!-- end of root-only tests -->$/p' \
  CONTRIBUTING.md | sed '1d;$d')
made=$(bash tests/support/root_only_tests.sh build/debug)
if [ "$listed" != "$made" ]; then
  diff <(echo "$listed") <(echo "$made") >&2 || true
  echo "CONTRIBUTING.md's tests that need root (<) differ from what the tests say (>);" \
    "run tests/support/root_only_tests.sh build/debug --update as root" >&2
  exit 1
fi
echo "CONTRIBUTING.md lists the $(grep -c . <<<"$made") tests that need root, as their skip reasons say"
