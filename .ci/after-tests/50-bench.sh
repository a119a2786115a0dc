#!/usr/bin/env bash
# Prints the benchmark's figures (it asserts no times): a record of how the
# program compares with its floor on this machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib/packages.sh
ensure_packages strace=strace
bench/run 100
