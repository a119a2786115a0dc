#!/bin/sh
# Runs a cross-built test program under Wine, in a prefix inside its build
# directory (the nearest folder above the program with a CMakeCache.txt):
#   wine-run.sh <program.exe> [arguments...]
#   wine-run.sh --start <build directory>   starts that prefix's wine server
#   wine-run.sh --stop <build directory>    ends it
#
# The suite's wine_server_start set-up (a CTest fixture) starts the server
# and Wine's services once, before any test, and returns only when the
# prefix has booted. They run in their own session with every standard
# stream on /dev/null: started from inside a test, they would inherit
# ctest's output pipes and keep it waiting for them after the last test.
# A program run finds the server started; test discovery and runs by hand,
# which come before or without the set-up, start it in the same way.
set -eu

build_directory_of() {
    directory=$(cd "$1" && pwd)
    while [ "$directory" != / ] && [ ! -f "$directory/CMakeCache.txt" ]; do
        directory=$(dirname "$directory")
    done
    [ -f "$directory/CMakeCache.txt" ] || {
        echo "wine-run.sh: no build directory at or above $1" >&2
        exit 2
    }
    echo "$directory"
}

use_prefix_of() {
    # Apart, so that a missing build directory stops the script.
    build_directory=$(build_directory_of "$1")
    export WINEPREFIX="$build_directory/wine-prefix"
    # Errors only: a process that Wine cannot start says why (its parent
    # sees no more than "Internal error").
    export WINEDEBUG=-all,err+all
    # No debugger for a crashing child (its trace would land in captured
    # output), and no Mono or Gecko install prompts in a fresh prefix.
    export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
}

# Every Wine process runs without address space randomisation (setarch
# -R). This Wine has no preloader, which would reserve Windows' fixed
# addresses before anything else is mapped; without it the kernel places
# the loader's heap anywhere in the 1 GiB above the loader (linked at
# 0x7d000000), and now and then over 0x7ffe0000, where every Windows
# process needs its shared user data. Such a process dies before it
# starts ("failed to map the shared user data: c0000018"), and its
# parent's CreateProcessW fails with "Internal error"
# (ERROR_INTERNAL_ERROR). Wine's children inherit the setting, so the
# programs our programs start are covered too.
machine=$(uname -m)

# The first program of a new server boots the prefix (Wine runs
# wineboot --init for it and waits for the end), so a program that does
# nothing boots it once. wineboot -i in its place boots it twice: a second
# set of services starts as it exits, and programs started meanwhile can
# fail to start their children ("Internal error").
boot_prefix() {
    setsid -w setarch "$machine" -R wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
}

# Under a lock, so that no caller goes on while another boots the prefix.
# The lock is held by the subshell's descriptor 9, which the server and
# the boot must not keep (they outlive the subshell); and the boot must
# not be the subshell's last command, which sh may run in place of the
# subshell, so that closing 9 for it would release the lock at once.
start_server() {
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        status=0
        setsid -w wineserver -p </dev/null >/dev/null 2>&1 9>&- || status=$?
        case $status in
        0) boot_prefix ;;
        2) ;; # already running, and booted: its starter held the lock until then
        *)
            echo "wine-run.sh: cannot start the wine server of $WINEPREFIX (status $status)" >&2
            exit 1
            ;;
        esac
        exit 0
    ) 9>"$WINEPREFIX/.start-lock"
}

case "${1-}" in
--start)
    use_prefix_of "$2"
    start_server
    ;;
--stop)
    use_prefix_of "$2"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true
    ;;
*)
    use_prefix_of "$(dirname "$1")"
    start_server
    exec setarch "$machine" -R wine "$@"
    ;;
esac
