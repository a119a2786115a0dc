#!/usr/bin/env bash
# Prints the benchmark's figures in its quick mode (it asserts no times): a
# few pairs of the small cases, so that the benchmark keeps building and
# every run it makes is checked to leave what a correct run leaves.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib/packages.sh
ensure_packages strace=strace
bench/run --quick
