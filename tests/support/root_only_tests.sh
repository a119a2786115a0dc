#!/usr/bin/env bash
# The tests that need root, as the tests themselves say: the unit and
# command-line test binaries of BUILD_DIR run once as root and once as an
# ordinary user (nobody, through setpriv), and each test that skips itself
# only in the second run is printed as CONTRIBUTING.md lists it, with the
# reason it gave:
#   - `Suite.Test`: reason
# A test that skips in both runs (a missing tool) is left out: root alone
# does not make it run. Run as root:
#   tests/support/root_only_tests.sh build/debug            # print the list
#   tests/support/root_only_tests.sh build/debug --update   # rewrite it in CONTRIBUTING.md
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: $0 BUILD_DIR [--update]}
update=${2:-}
[ "$(id -u)" -eq 0 ] || { echo "$0: run it as root, which it compares with an ordinary user" >&2; exit 1; }
binaries=("$build/tests/unit_tests" "$build/tests/cli_tests")
for binary in "${binaries[@]}"; do
  [ -x "$binary" ] || { echo "$0: no $binary: build $build first" >&2; exit 1; }
done
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# The tests' own scratch directories are made under the temporary directory;
# the binaries and the fake pnpm must be readable by nobody where they are.
if ! "${user[@]}" test -x "${binaries[1]}"; then
  echo "$0: nobody cannot run ${binaries[1]}: put the build where every user can read it" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# Runs every binary, appending its output to LOG; its failures are the test
# command's to report, so only the skips are read here.
run_all() {
  local log=$1
  shift
  for binary in "${binaries[@]}"; do
    (cd "$work" && "$@" "$OLDPWD/$binary" --gtest_color=no) >>"$log" 2>&1 || true
  done
}
run_all "$work/root.log" env
run_all "$work/user.log" "${user[@]}"

# "  Name: reason" lines, as the skip report prints them.
skips() {
  cmake "-DLOG=$1" -P tests/support/report_skipped.cmake | sed -n 's/^  //p' | LC_ALL=C sort
}
skips "$work/root.log" | sed 's/: .*//' >"$work/root.names"
list=$(skips "$work/user.log" | while IFS= read -r line; do
  grep -qxF "${line%%: *}" "$work/root.names" || printf -- '- `%s`: %s\n' "${line%%: *}" "${line#*: }"
done)

if [ "$update" != --update ]; then
  printf '%s\n' "$list"
  exit 0
fi
# Between the two marker lines of CONTRIBUTING.md.
begin='<!-- root-only tests: made by tests/support/root_only_tests.sh -->'
end='<!-- end of root-only tests -->'
grep -qxF "$begin" CONTRIBUTING.md && grep -qxF "$end" CONTRIBUTING.md ||
  { echo "$0: CONTRIBUTING.md lacks the marker lines $begin and $end" >&2; exit 1; }
printf '%s\n' "$list" >"$work/list"
awk -v begin="$begin" -v end="$end" -v list="$work/list" '
  $0 == begin { print; while ((getline line < list) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }' CONTRIBUTING.md >"$work/contributing"
cat "$work/contributing" >CONTRIBUTING.md
echo "CONTRIBUTING.md lists $(grep -c . "$work/list") tests that need root"
