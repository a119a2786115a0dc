#!/bin/sh
# Runs a cross-built test program under Wine, in a prefix inside its build
# directory (the nearest folder above the program with a CMakeCache.txt):
#   wine-run.sh <program.exe> [arguments...]
#   wine-run.sh --stop <build directory>    ends that prefix's wine server
#
# The first call starts the prefix's wine server and Wine's services with
# their standard streams on /dev/null. Started from inside a test, they
# would inherit ctest's output pipes and keep each test waiting for them.
set -eu

build_directory_of() {
    directory=$(cd "$(dirname "$1")" && pwd)
    while [ "$directory" != / ] && [ ! -f "$directory/CMakeCache.txt" ]; do
        directory=$(dirname "$directory")
    done
    [ -f "$directory/CMakeCache.txt" ] || {
        echo "wine-run.sh: no build directory above $1" >&2
        exit 2
    }
    echo "$directory"
}

if [ "${1-}" = --stop ]; then
    export WINEPREFIX="$2/wine-prefix"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true
    exit 0
fi

export WINEPREFIX="$(build_directory_of "$1")/wine-prefix"
export WINEDEBUG=-all
# No debugger for a crashing child (its trace would land in captured
# output), and no Mono or Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

mkdir -p "$WINEPREFIX"
(
    flock 9
    # Exits 0 only when it started a server, so only one caller boots it.
    # Neither may keep the lock's descriptor: the server outlives us.
    if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
        wineboot -i </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$WINEPREFIX/.start-lock"

exec wine "$@"
