#!/usr/bin/env bash
# As root with every package installed, the test command runs every test: a
# skipped one (a missing tool, no root) fails the CI, with the reasons.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/skipped-tests.sh
no_unexpected_skips build/debug
