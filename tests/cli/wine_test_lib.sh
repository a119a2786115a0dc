# What the Wine scripts share (sourced): paths as Windows sees them, parallel
# runs of the program, and failures counted rather than stopping at the
# first.

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# A Unix path as the Z: drive shows it to Windows programs.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Starts $runs runs of $program at once, run i as "card<i>" into the target
# that `target_of i` prints, and waits for all; each one's output and exit
# status go to $scratch/out<i> and $scratch/status<i>.
run_all_at_once() {
    i=0
    while [ $i -lt "$runs" ]; do
        target=$(target_of $i)
        (
            status=0
            sh "$emulator" "$program" "card$i" "$target" >"$scratch/out$i" 2>&1 || status=$?
            echo $status >"$scratch/status$i"
        ) &
        i=$((i + 1))
    done
    wait
}

# Each run exited 0, and its line is in the index at $1 exactly once.
expect_each_run_once_in() {
    i=0
    while [ $i -lt "$runs" ]; do
        status=$(cat "$scratch/status$i")
        [ "$status" = 0 ] || fail "run $i exited $status: $(cat "$scratch/out$i")"
        count=$(grep -c -x "export \* from './card$i'" "$1" || true)
        [ "$count" = 1 ] || fail "run $i's line is in the main index $count times"
        i=$((i + 1))
    done
}
