#!/usr/bin/env bash
# The test command's memcheck test (a whole run of the program under
# valgrind) must have been part of it, not left out for want of valgrind,
# which before-tests/20-analysis-tools.sh installs. It ran, and passed, with
# the other tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! ctest --test-dir build/debug -N -L memcheck | grep -q '^Total Tests: [1-9]'; then
  echo "The test command had no memcheck test (was valgrind missing when it configured?)" >&2
  exit 1
fi
echo "the test command ran the memcheck test"
