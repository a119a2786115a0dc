#!/usr/bin/env bash
# The npm packages, installed as a front-end project would install them: packs
# every package (with the MinGW-w64 and arm64 cross compilers, which steps 30
# and 35 install too, and Zig, which the macOS presets fetch), installs the
# main package and the Linux x86-64 package into a copy of the example project
# from the tarballs alone, with the registry unreachable, and scaffolds Card
# through `pnpm exec` and through a package script, each with the transcript
# of the installed program run directly. Then the README's lint:file script
# for oxlint, with oxlint from npm.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix=x86_64-w64-mingw32-g++-posix \
  g++-aarch64-linux-gnu=aarch64-linux-gnu-g++ googletest file=file

status_file=build/debug/tests/e2e/work/status
if [ "$(head -n 1 "$status_file" 2>/dev/null)" != ready ]; then
  echo "the end-to-end set-up did not install the example project: no pnpm and store to use" >&2
  exit 1
fi
e2e=$PWD/build/debug/tests/e2e/work
# pnpm's directory, and the Node.js the set-up installed where Debian's is too old.
tool_path=$(sed -n 2p "$status_file")
version=$(sed -n 's/^project(mkcomponent VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

(cd npm && cmake --workflow --preset npm)
platforms="linux-x64 linux-arm64 win32-x64 darwin-arm64 darwin-x64"
for package in mkcomponent $(printf 'mkcomponent-%s ' $platforms); do
  tarball=build/npm/$package-$version.tgz
  listing=$(tar -tzvf "$tarball")
  echo "$listing"
  grep -q ' package/package.json$' <<<"$listing" && grep -q ' package/README.md$' <<<"$listing" &&
    grep -q ' package/LICENSE$' <<<"$listing" || { echo "$tarball lacks its manifest, README or license" >&2; exit 1; }
  [ "$(tar -xzOf "$tarball" package/package.json | node -p 'JSON.parse(require("fs").readFileSync(0)).version')" = "$version" ]
done
grep -q ' package/docs/safety.md$' <<<"$(tar -tzvf "build/npm/mkcomponent-$version.tgz")"
for platform in linux-x64 darwin-arm64 darwin-x64; do
  grep -Eq '^-rwxr-xr-x .* package/bin/mkcomponent$' <<<"$(tar -tzvf "build/npm/mkcomponent-$platform-$version.tgz")"
done
# The main package lists every platform package at its own version.
tar -xzOf "build/npm/mkcomponent-$version.tgz" package/package.json |
  node -e 'const m = JSON.parse(require("fs").readFileSync(0)); const [version, ...platforms] = process.argv.slice(1)
    const expected = Object.fromEntries(platforms.map((p) => [`mkcomponent-${p}`, version]))
    require("assert").deepStrictEqual(m.optionalDependencies, expected)' "$version" $platforms
# The macOS programs, compiled but not run here: Mach-O for the package's CPU.
for build in darwin-arm64:arm64 darwin-x64:x86_64; do
  tar -xzOf "build/npm/mkcomponent-${build%%:*}-$version.tgz" package/bin/mkcomponent >"build/npm/check-macos"
  file -b build/npm/check-macos | grep -qF "Mach-O 64-bit ${build#*:} executable" ||
    { echo "mkcomponent-${build%%:*} does not hold a Mach-O program for ${build#*:}" >&2; exit 1; }
  tar -xzOf "build/npm/mkcomponent-${build%%:*}-$version.tgz" package/package.json |
    node -e 'const m = JSON.parse(require("fs").readFileSync(0)); const [os, cpu] = process.argv[1].split("-");
      if (m.os.join() !== os || m.cpu.join() !== cpu) { console.error(m); process.exit(1) }' "${build%%:*}"
done
rm -f build/npm/check-macos

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/npm/*.tgz "$work/"
# The tools' state stays in the e2e work folder; nothing may reach a registry.
export HOME=$e2e/home XDG_CONFIG_HOME=$e2e/home/.config XDG_CACHE_HOME=$e2e/home/.cache \
  XDG_DATA_HOME=$e2e/home/.local/share XDG_STATE_HOME=$e2e/home/.local/state
export npm_config_registry=http://127.0.0.1:9/ npm_config_update_notifier=false NO_COLOR=1
export PATH=$tool_path:$PATH
pnpm=$(command -v pnpm)

installed=$work/installed
tar -C tests/e2e/fixture --exclude=node_modules --exclude=storybook-static -cf - . |
  (mkdir "$installed" && tar -C "$installed" -xf -)
# The platform packages are the main package's optionalDependencies at its
# version: overridden to the tarballs, pnpm looks none of them up.
{
  echo "overrides:"
  for platform in $platforms; do
    echo "  mkcomponent-$platform: file:../mkcomponent-$platform-$version.tgz"
  done
} >>"$installed/pnpm-workspace.yaml"
(cd "$installed" &&
  "$pnpm" add -D --offline --store-dir "$e2e/pnpm-store" "../mkcomponent-$version.tgz" \
    "../mkcomponent-linux-x64-$version.tgz" &&
  npm pkg set scripts.new:component=mkcomponent)
program=$(cd "$installed" && realpath node_modules/mkcomponent-linux-x64/bin/mkcomponent)
[ "$("$installed/node_modules/.bin/mkcomponent" --version)" = "mkcomponent $version" ]

# Runs a command in a fresh copy of the installed project at one path, so the
# transcripts can be compared; prints the transcript without Prettier's times.
scaffold() {
  rm -rf "$work/project"
  cp -a "$installed" "$work/project"
  (cd "$work/project" && "$@") >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  for file in card.tsx card.module.scss index.ts card.stories.tsx; do
    test -s "$work/project/src/components/card/$file"
  done
  test "$(head -n 1 "$work/project/src/components/index.ts")" = "export * from './card'"
  sed -E 's/ [0-9]+ms/ <time>/' "$work/out"
}
direct=$(scaffold "$program" card src/components)
echo "$direct"
through_exec=$(scaffold "$pnpm" exec mkcomponent card src/components)
through_script=$(scaffold "$pnpm" run new:component card src/components)
[ "$through_exec" = "$direct" ] || { echo "pnpm exec mkcomponent printed:"; echo "$through_exec"; exit 1; } >&2
# pnpm announces the script before its output.
[ "${through_script%"$direct"}" != "$through_script" ] &&
  grep -qx '> mkcomponent card src/components' <<<"$through_script" ||
  { echo "pnpm run new:component printed:"; echo "$through_script"; exit 1; } >&2
grep -q 'no-empty-pattern' <<<"$direct"
echo "pnpm exec mkcomponent and the script new:component printed what the program prints"

echo "::: lint:file for oxlint"
oxlint_version=1.99.0
oxlint_prefix=$e2e/oxlint-$oxlint_version
if [ ! -x "$oxlint_prefix/node_modules/.bin/oxlint" ]; then
  env -u npm_config_registry npm install --prefix "$oxlint_prefix" --cache "$e2e/npm-cache" --no-audit \
    --no-fund --no-package-lock --loglevel=error "oxlint@$oxlint_version"
fi
export PATH=$oxlint_prefix/node_modules/.bin:$PATH
(cd "$installed" && npm pkg set 'scripts.lint:file=oxlint')
literal=$(scaffold "$program" card src/components)
grep -q 'No files found to lint' <<<"$literal" || { echo "$literal"; exit 1; }
# The README's script: the component directory, which oxlint walks.
(cd "$installed" && npm pkg set 'scripts.lint:file=sh -c '\''oxlint "${1%/\*\*}"'\'' lint-file')
walked=$(scaffold "$program" card src/components)
echo "$walked"
grep -q 'eslint(no-empty-pattern)' <<<"$walked" && ! grep -q 'No files found' <<<"$walked"
echo "oxlint linted the new component through the README's lint:file script"
