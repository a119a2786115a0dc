#!/usr/bin/env bash
# full_run.sh <valgrind> <mkcomponent> <fake pnpm>
# Runs mkcomponent under memcheck in a scratch project whose fake pnpm
# passes the format script and fails the lint script, then checks that the
# run did all of its work.
set -euo pipefail
valgrind=$1 mkcomponent=$2 fake_pnpm=$3

project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
mkdir -p "$project/src/components" "$project/bin"
printf "export * from './button'\n" >"$project/src/components/index.ts"
cp "$fake_pnpm" "$project/bin/pnpm"

cd "$project"
status=0
PATH="$project/bin" FAKE_PNPM_FAIL=lint:file FAKE_PNPM_LOG="$project/pnpm.log" \
  "$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-fds=yes --log-file="$project/memcheck.log" \
  "$mkcomponent" card src/components >"$project/out.txt" || status=$?

fail() {
  echo "memcheck full run: $1" >&2
  cat "$project/memcheck.log" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status (99: memcheck found errors or leaks)"
grep -q "ERROR SUMMARY: 0 errors" "$project/memcheck.log" || fail "memcheck reported errors"
grep -q "All heap blocks were freed" "$project/memcheck.log" || fail "memory was left allocated"
# Every descriptor still open at exit must be one the run was given.
opened=$(grep -c "Open file descriptor" "$project/memcheck.log" || true)
inherited=$(grep -c "<inherited from parent>" "$project/memcheck.log" || true)
[ "$opened" -eq "$inherited" ] || fail "a file descriptor was left open"
for file in card.tsx card.module.scss index.ts card.stories.tsx; do
  [ -f "src/components/card/$file" ] || fail "src/components/card/$file was not written"
done
[ "$(head -n 1 src/components/index.ts)" = "export * from './card'" ] || fail "main index not updated"
grep -q "^Error executing command: exit status 1$" out.txt || fail "the failing lint was not reported"
[ "$(grep -c . pnpm.log)" -eq 2 ] || fail "pnpm did not run twice"
echo "memcheck full run: no errors, no leaks"
