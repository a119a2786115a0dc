#!/usr/bin/env bash
# Each libFuzzer target for a fixed time from its seed corpus; any crash or
# violated property fails the step and prints the input that caused it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages clang-16 libclang-rt-16-dev

seconds=${MKCOMPONENT_FUZZ_SECONDS:-20}
cmake --preset fuzz
cmake --build --preset fuzz

# One scratch directory for every target, removed however the step ends.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work=$scratch/$target
  mkdir -p "$work/corpus"
  echo "fuzz_$target for ${seconds}s"
  if ! "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$corpus" >"$work/log" 2>&1; then
    status=1
    tail -n 60 "$work/log"
    for input in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*; do
      [ -e "$input" ] || continue
      echo "input that failed ($input):"
      od -c "$input" | head -n 40
    done
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$work/log" || true
  fi
done
exit $status
