#!/usr/bin/env bash
# The end-to-end tests must have run, not skipped: their set-up records which.
# Then the demo must show a real Prettier and ESLint run.
set -euo pipefail
cd "$(dirname "$0")/../.."

status_file=build/debug/tests/e2e/work/status
if [ ! -f "$status_file" ] || [ "$(head -n 1 "$status_file")" != ready ]; then
  echo "The end-to-end tests did not run: $(tail -n +2 "$status_file" 2>/dev/null || echo 'no set-up status')" >&2
  exit 1
fi
echo "end-to-end tests ran with the tools in $(sed -n 2p "$status_file")"

demo_log=$(mktemp)
trap 'rm -f "$demo_log"' EXIT
# Plain text to search: with CI set, the tools colour their output even into a file.
NO_COLOR=1 cmake --workflow --preset demo >"$demo_log" 2>&1 || { cat "$demo_log"; exit 1; }
cat "$demo_log"
for expected in '> prettier --write src/components/card' 'src/components/card/card.tsx ' \
                'no-empty-pattern' 'Exit status: 0'; do
  if ! grep -qF -- "$expected" "$demo_log"; then
    echo "The demo's output lacks: $expected" >&2
    exit 1
  fi
done
