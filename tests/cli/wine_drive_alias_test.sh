#!/bin/sh
# One folder under two drive letters, as subst or a mapped share makes it:
# runs that reach the main index through either spelling, in any case, take
# turns on it, so none fails and none loses its line. The second letter is
# a link among the prefix's dosdevices, which only the Unix side can make.
#   wine_drive_alias_test.sh <wine-run.sh> <mkcomponent.exe> <fake_pnpm.exe> <wine prefix> <scratch directory>
set -eu
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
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

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
WINEPATH=$(windows_path "$scratch/bin")
export WINEPATH
cd "$scratch/project"
spellings="$(windows_path "$scratch/project/src/components") M:\\project\\src\\components m:\\PROJECT\\SRC\\Components"
i=0
while [ $i -lt $runs ]; do
    set -- $spellings
    shift $((i % 3))
    (
        status=0
        sh "$emulator" "$program" "card$i" "$1" >"$scratch/out$i" 2>&1 || status=$?
        echo $status >"$scratch/status$i"
    ) &
    i=$((i + 1))
done
wait

failures=0
i=0
while [ $i -lt $runs ]; do
    status=$(cat "$scratch/status$i")
    if [ "$status" != 0 ]; then
        echo "FAIL: run $i exited $status:" >&2
        cat "$scratch/out$i" >&2
        failures=$((failures + 1))
    fi
    count=$(grep -c -x "export \* from './card$i'" src/components/index.ts || true)
    if [ "$count" != 1 ]; then
        echo "FAIL: run $i's line is in the main index $count times" >&2
        failures=$((failures + 1))
    fi
    i=$((i + 1))
done
tail -n 1 src/components/index.ts | grep -q -x "export \* from './button'" || {
    echo "FAIL: the old line is gone" >&2
    failures=$((failures + 1))
}
leftover=$(ls -A src/components | grep -v -e '^card[0-9]*$' -e '^index.ts$' || true)
[ -z "$leftover" ] || {
    echo "FAIL: left in the target directory: $leftover" >&2
    failures=$((failures + 1))
}
[ $failures = 0 ] || exit 1
rm -rf "$scratch"
