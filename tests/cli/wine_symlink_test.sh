#!/bin/sh
# Wine shows a Unix symlink to Windows programs as the file it points to,
# as Windows resolves its own links: a main index behind one must stay a
# link, and its target must gain the export line; a component directory
# that leads back to the target directory or above it is refused, nothing
# written.
#   wine_symlink_test.sh <wine-run.sh> <mkcomponent.exe> <scratch directory>
set -eu
emulator=$1
program=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/src/components"
cd "$scratch"
printf "export * from './button'\n" >shared-index.ts
ln -s ../../shared-index.ts src/components/index.ts

"$emulator" "$program" card src/components >/dev/null

[ -L src/components/index.ts ] || { echo "index.ts is no longer a symlink" >&2; exit 1; }
expected=$(printf "export * from './card'\nexport * from './button'")
[ "$(cat shared-index.ts)" = "$expected" ] || { echo "target not updated:" >&2; cat shared-index.ts >&2; exit 1; }
[ -z "$(ls -A src/components | grep -v -e '^card$' -e '^index.ts$')" ] || { echo "temporary file left" >&2; exit 1; }
ln -s . src/components/loop
status=0
out=$("$emulator" "$program" loop src/components) || status=$?
[ "$status" = 1 ] || { echo "a component directory that is the target: exit $status" >&2; exit 1; }
[ "$out" = "Error creating component: the component directory src/components/loop is the target directory" ] ||
    { echo "unexpected output: $out" >&2; exit 1; }
[ "$(cat shared-index.ts)" = "$expected" ] || { echo "the main index changed:" >&2; cat shared-index.ts >&2; exit 1; }
[ -z "$(ls -A src/components | grep -v -e '^card$' -e '^index.ts$' -e '^loop$')" ] || { echo "files written" >&2; exit 1; }
ln -s .. src/components/up
status=0
out=$("$emulator" "$program" up src/components) || status=$?
[ "$status" = 1 ] || { echo "a component directory above the target: exit $status" >&2; exit 1; }
[ "$out" = "Error creating component: the component directory src/components/up holds the target directory" ] ||
    { echo "unexpected output: $out" >&2; exit 1; }
[ -z "$(ls -A src | grep -v -e '^components$')" ] || { echo "files written above the target" >&2; exit 1; }
rm -rf "$scratch"
