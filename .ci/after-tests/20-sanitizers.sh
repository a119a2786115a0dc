#!/usr/bin/env bash
# Every unit and command-line test again under AddressSanitizer and UBSan.
# (The memcheck test ran with the test command; 15-memcheck.sh checks that
# it was not left out.)
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset asan
source .ci/lib/skipped-tests.sh
no_unexpected_skips build/asan
