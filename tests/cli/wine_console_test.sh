#!/bin/sh
# A Windows program started from a pseudo-terminal gets a real Wine console,
# whose output code page is 437 as on a default Windows install: text that
# is not ASCII must still read right there, as it does through a pipe.
#   wine_console_test.sh <wine-run.sh> <mkcomponent.exe> <fake_pnpm.exe> <scratch directory>
#
# script(1) records what the terminal is sent. Wine's console draws its
# screen into it with a few escape sequences of its own (cursor shown and
# hidden, erase to the line's end, a move over a blank cell) and CR LF for
# each new line; the log is read back as text once those are undone, and
# any other sequence fails the test rather than being guessed at.
set -eu
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
emulator=$(absolute "$1")
program=$(absolute "$2")
fake_pnpm=$(absolute "$3")
scratch=$4

rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/project/src/components"
cp "$fake_pnpm" "$scratch/bin/pnpm.exe"
cd "$scratch/project"
# Wine maps Z: to the Unix root, and puts WINEPATH in front of its PATH.
WINEPATH="Z:$(printf '%s' "$scratch/bin" | tr / '\\')"
export WINEPATH
export EMULATOR="$emulator" PROGRAM="$program"
failures=0

# The run's output on the console, as text; its exit status in $status.
on_console() {
    rm -f ../console.log ../status
    SHELL=/bin/sh timeout 120 script -qec \
        "printf '%s\n' '<<begin>>'; sh \"\$EMULATOR\" \"\$PROGRAM\" $* 2>/dev/null; echo \$? >../status; printf '%s\n' '<<end>>'" \
        ../console.log </dev/null >/dev/null || true
    status=$(cat ../status 2>/dev/null || echo "none (no run finished)")
    LC_ALL=C perl -0777 -ne '
        s/\r//g;
        s/\e\[\?25[hl]//g;
        s/\e\[K//g;
        s/\e\[(\d*)C/" " x ($1 eq "" ? 1 : $1)/ge;
        /<<begin>>\n(.*)<<end>>\n/s or die "no output markers in the log\n";
        my $text = $1;
        $text =~ /\e/ and die "an escape sequence not understood: " . join(" ", map { sprintf "%02x", ord } split //, substr($text, $-[0], 12)) . "\n";
        print $text;
    ' ../console.log >../console.txt || {
        echo "--- console log:" >&2
        od -c ../console.log | head -40 >&2
        failures=$((failures + 1))
        return 1
    }
}

# The same run through a pipe: its bytes exactly, as the other tests check them.
through_pipe() {
    sh "$emulator" "$program" "$@" 2>/dev/null >../pipe.txt || true
}

check() { # <case> <expected status> <expected text file>
    if [ "$status" != "$2" ] || ! cmp -s "$3" ../console.txt; then
        echo "FAIL: $1: status $status (expected $2); expected, then the console showed:" >&2
        od -c "$3" | head -20 >&2
        echo "---" >&2
        od -c ../console.txt | head -20 >&2
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

reset_project() {
    rm -rf src/components
    mkdir -p src/components
    printf "export * from './button'\n" >src/components/index.ts
}

# 1. What pnpm printed (format, then lint), each followed by the LF the
# program adds. Before this was converted, code page 437 showed it as
# "Γ£û ├£n├»c├╢d├⌐ µùÑµ£¼".
reset_project
export FAKE_PNPM_TEXT='✖ Ünïcödé 日本'
printf '✖ Ünïcödé 日本\n\n✖ Ünïcödé 日本\n\n' >../expected.txt
on_console Ünïcödé src/components && check "pnpm's output" 0 ../expected.txt

# 2. A long output, converted in parts: 8192 bytes into it, a part ends
# after the first byte of a "✖" (11 bytes a line), which must be joined
# with the rest of it in the next part.
reset_project
export FAKE_PNPM_TEXT='日本 ✖
' FAKE_PNPM_REPEAT=1000
: >../expected.txt
for script in format lint; do
    i=0
    while [ $i -lt 1000 ]; do
        printf '日本 ✖\n'
        i=$((i + 1))
    done
    printf '\n\n'
done >>../expected.txt
on_console Ünïcödé src/components && check "a long output" 0 ../expected.txt
unset FAKE_PNPM_TEXT FAKE_PNPM_REPEAT

# 3. The program's own message naming the component, with the system's
# reason: the console shows what a pipe gets, and that is the name itself.
reset_project
through_pipe Ünïcödé missing/dir
case $(cat ../pipe.txt) in
"Error creating component: mkdir missing/dir/Ünïcödé: "?*) ;;
*)
    echo "FAIL: unexpected message through a pipe:" >&2
    od -c ../pipe.txt >&2
    failures=$((failures + 1))
    ;;
esac
on_console Ünïcödé missing/dir && check "a message naming the component" 1 ../pipe.txt

[ "$failures" -eq 0 ] || exit 1
cd /
rm -rf "$scratch"
