#!/usr/bin/env bash
# The test command's memcheck test (a whole run of the program under
# valgrind) must have been part of it, not left out for want of valgrind,
# which before-tests/20-analysis-tools.sh installs. The test command's own
# log says which tests it ran: it is read, not written again by a listing.
set -euo pipefail
cd "$(dirname "$0")/../.."

log=build/debug/Testing/Temporary/LastTest.log
if ! grep -q 'memcheck/full_run\.sh' "$log" 2>/dev/null; then
  echo "The test command ran no memcheck test under valgrind ($log; was valgrind missing when it configured?)" >&2
  exit 1
fi
echo "the test command ran the memcheck test"
