#!/usr/bin/env bash
# The end-to-end tests must have run, not skipped: their set-up records which.
# Then the demo must show a real Prettier and ESLint run, and the README's
# example scripts must be the ones those ran.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib/e2e.sh
tool_path=$(e2e_tool_path)
echo "end-to-end tests ran with the tools in $tool_path"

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

# The README's example scripts for Prettier and ESLint are the ones the
# end-to-end tests ran.
for script in format:file lint:file; do
  readme=$(sed -n "s/^  \"$script\": \"\\(.*\\)\",\\{0,1\\}\$/\\1/p" README.md | head -n 1)
  fixture=$(node -p "require('./tests/e2e/fixture/package.json').scripts['$script']")
  if [ "$readme" != "$fixture" ]; then
    echo "The README's $script script '$readme' is not the example project's '$fixture'" >&2
    exit 1
  fi
done
echo "the README's example scripts are the example project's"

