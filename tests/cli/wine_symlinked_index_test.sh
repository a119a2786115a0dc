#!/bin/sh
# One main index under two names, src/a/index.ts and src/b/index.ts, a
# symlink to it: runs into either directory, all at once, take turns on the
# one file, so every line arrives exactly once and every old line is kept.
# Wine shows a Unix symlink to Windows programs as the file it points to,
# and only the Unix side can make one.
#   wine_symlinked_index_test.sh <wine-run.sh> <mkcomponent.exe> <fake_pnpm.exe> <scratch directory>
set -eu
. "$(dirname "$0")/wine_test_lib.sh"
emulator=$(absolute "$1")
program=$(absolute "$2")
fake_pnpm=$(absolute "$3")
scratch=$4
runs=16

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/gathered" "$scratch/project/src/a" "$scratch/project/src/b"
scratch=$(cd "$scratch" && pwd)
cp "$fake_pnpm" "$scratch/bin/pnpm.exe"
cd "$scratch/project"
# Old lines enough (8 MB) that a run's read and copy take a while.
awk 'BEGIN { for (i = 0; i < 320000; i++) printf "export * from '"'"'./old%d'"'"'\n", i }' >../old.ts
cp ../old.ts src/a/index.ts
ln -s ../a/index.ts src/b/index.ts

WINEPATH=$(windows_path "$scratch/bin")
# Every run waits in its lint until all have got there, so that all of
# them meet at the index.
FAKE_PNPM_GATHER=$(windows_path "$scratch/gathered")
FAKE_PNPM_GATHER_COUNT=$runs
export WINEPATH FAKE_PNPM_GATHER FAKE_PNPM_GATHER_COUNT
target_of() { if [ $(($1 % 2)) = 0 ]; then echo src/a; else echo src/b; fi; }
run_all_at_once

expect_each_run_once_in src/a/index.ts
[ "$(wc -l <src/a/index.ts)" = $(($(wc -l <../old.ts) + runs)) ] || fail "lines other than the runs' were written"
tail -n "$(wc -l <../old.ts)" src/a/index.ts | cmp -s - ../old.ts || fail "old lines lost or torn"
[ -L src/b/index.ts ] || fail "src/b/index.ts is no longer a symlink"
for directory in src/a src/b; do
    leftover=$(ls -A "$directory" | grep -v -e '^card[0-9]*$' -e '^index.ts$' || true)
    [ -z "$leftover" ] || fail "left in $directory: $leftover"
done
[ $failures = 0 ] || exit 1
cd /
rm -rf "$scratch"
