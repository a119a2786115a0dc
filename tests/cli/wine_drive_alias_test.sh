#!/bin/sh
# One folder under two drive letters, as subst or a mapped share makes it:
# runs that reach the main index through either spelling, in any case, take
# turns on it, so none fails and none loses its line. The second letter is
# a link among the prefix's dosdevices, which only the Unix side can make.
#   wine_drive_alias_test.sh <wine-run.sh> <mkcomponent.exe> <fake_pnpm.exe> <wine prefix> <scratch directory>
set -eu
. "$(dirname "$0")/wine_test_lib.sh"
emulator=$(absolute "$1")
program=$(absolute "$2")
fake_pnpm=$(absolute "$3")
prefix=$4
scratch=$5
runs=16

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/project/src/components"
scratch=$(cd "$scratch" && pwd)
cp "$fake_pnpm" "$scratch/bin/pnpm.exe"
printf "export * from './button'\n" >"$scratch/project/src/components/index.ts"
# The prefix exists once its server has started (the suite's set-up).
sh "$emulator" --start "$(dirname "$program")"
alias="$prefix/dosdevices/m:"
ln -sfn "$scratch" "$alias"
trap 'rm -f "$alias"' EXIT

WINEPATH=$(windows_path "$scratch/bin")
export WINEPATH
cd "$scratch/project"
spellings="$(windows_path "$scratch/project/src/components") M:\\project\\src\\components m:\\PROJECT\\SRC\\Components"
target_of() {
    run=$1
    set -- $spellings
    shift $((run % 3))
    printf '%s\n' "$1"
}
run_all_at_once

expect_each_run_once_in src/components/index.ts
tail -n 1 src/components/index.ts | grep -q -x "export \* from './button'" || fail "the old line is gone"
leftover=$(ls -A src/components | grep -v -e '^card[0-9]*$' -e '^index.ts$' || true)
[ -z "$leftover" ] || fail "left in the target directory: $leftover"
[ $failures = 0 ] || exit 1
rm -rf "$scratch"
