#!/bin/sh
# A Ctrl-C outside pnpm ends the run from the program's own console
# handler, after its clean-up, with STATUS_CONTROL_C_EXIT (0xC000013A), as
# Windows' default handler would; Wine's own default handler exits 0.
#   wine_ctrl_c_test.sh <wine-run.sh> <mkcomponent.exe> <fake_pnpm.exe> <hold_file.exe> <scratch directory>
#
# Wine 8 refuses GenerateConsoleCtrlEvent, and a Ctrl-C typed at the
# pseudo-terminal of a Wine console reaches the whole foreground process
# group, the shells around the run included. What Wine turns into a
# console's Ctrl-C event is a SIGINT to the process itself, which is what
# the terminal sends it, so that is sent here, to the run's own pid. Wine
# hands the exit code's low byte to the Unix side: 0x3a, 58.
set -eu
. "$(dirname "$0")/wine_test_lib.sh"
emulator=$(absolute "$1")
program=$(absolute "$2")
fake_pnpm=$(absolute "$3")
hold_file=$(absolute "$4")
scratch=$5
control_c_exit=58

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/project/src/components"
scratch=$(cd "$scratch" && pwd)
cp "$fake_pnpm" "$scratch/bin/pnpm.exe"
cd "$scratch/project"
WINEPATH=$(windows_path "$scratch/bin")
export WINEPATH

# Starts the run in the background, its output in ../out; its pid in $run.
start_run() {
    rm -rf src/components/card
    sh "$emulator" "$program" card src/components >../out 2>../err &
    run=$!
}

# Waits (two minutes at most, for a loaded machine) until the command succeeds.
reaches() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 1200 ] || return 1
        sleep 0.1
    done
}

# Sends the Ctrl-C and sets $status to the run's exit status.
interrupt_run() {
    kill -INT "$run" 2>/dev/null || true
    status=0
    wait "$run" || status=$?
}

no_copy_left() {
    leftover=$(ls -A src/components | grep -v -e '^card$' -e '^index.ts$' || true)
    [ -z "$leftover" ] || fail "$1: left in the target directory: $leftover"
}

# 1. While the run waits for another run's lock on the main index (held
# by hold_file as a run holds it): it ends, and the index is untouched.
printf "export * from './button'\n" >src/components/index.ts
cp src/components/index.ts ../old.ts
rm -f ../ready ../let-go
sh "$emulator" "$hold_file" "$(windows_path "$scratch/project/src/components/index.ts")" \
    "$(windows_path "$scratch/ready")" "$(windows_path "$scratch/let-go")" lock &
holder=$!
if reaches test -e ../ready; then
    start_run
    if reaches grep -q "^Waiting for another process to release the lock" ../out; then
        interrupt_run
        [ "$status" = $control_c_exit ] || fail "waiting for the lock: exit $status (expected $control_c_exit): $(cat ../out ../err)"
        cmp -s src/components/index.ts ../old.ts || fail "waiting for the lock: the main index changed"
        no_copy_left "waiting for the lock"
    else
        fail "the run never waited for the lock: $(cat ../out ../err)"
        interrupt_run
    fi
else
    fail "the holder never took the lock"
fi
: >../let-go
wait "$holder" || fail "the holder failed"

# 2. While the run's copy waits to be renamed over an index that another
# program holds without delete sharing (Windows refuses the rename for up
# to three seconds, then the run writes in place): the copy is removed
# before the run ends, and the index keeps its bytes. A run that got to
# its in-place write before the Ctrl-C came exits 0 with the index
# updated.
printf "export * from './button'\n" >src/components/index.ts
cp src/components/index.ts ../old.ts
{ printf "export * from './card'\n"; cat ../old.ts; } >../new.ts
rm -f ../ready ../let-go
sh "$emulator" "$hold_file" "$(windows_path "$scratch/project/src/components/index.ts")" \
    "$(windows_path "$scratch/ready")" "$(windows_path "$scratch/let-go")" no-delete-sharing &
holder=$!
reaches test -e ../ready || fail "the holder never opened the index"
start_run
has_copy() { ls -A src/components | grep -q '^\.mkcomponent-'; }
reaches has_copy || fail "the run's copy of the index never appeared: $(cat ../out ../err)"
interrupt_run
case $status in
0) cmp -s src/components/index.ts ../new.ts || fail "during the copy: exit 0, but the index is not the new one" ;;
"$control_c_exit") cmp -s src/components/index.ts ../old.ts || fail "during the copy: the main index changed" ;;
*) fail "during the copy: exit $status (expected $control_c_exit): $(cat ../out ../err)" ;;
esac
no_copy_left "during the copy"
: >../let-go
wait "$holder" || fail "the holder failed"

[ $failures = 0 ] || exit 1
cd /
rm -rf "$scratch"
