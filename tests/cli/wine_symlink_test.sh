#!/bin/sh
# Wine shows a Unix symlink to Windows programs as the file it points to,
# as Windows resolves its own links: a main index behind one must stay a
# link, and its target must gain the export line.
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
rm -rf "$scratch"
