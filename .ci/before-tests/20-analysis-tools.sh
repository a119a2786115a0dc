#!/usr/bin/env bash
# The tools of the analysis steps, installed before the tests so that the
# test command's memcheck test (which needs valgrind) runs too.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/analysis-packages.sh
ensure_packages "${analysis_packages[@]}"
