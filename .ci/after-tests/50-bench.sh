#!/usr/bin/env bash
# Prints the benchmark's figures (it asserts no times): a record of how the
# program compares with its floor on this machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v strace >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends strace
fi
bench/run 100
