#!/usr/bin/env bash
# The npm packages, as a front-end project installs them, with every registry
# unreachable, so that anything looked up fails the step:
# 1. from a checkout, as the README says: this machine's two packages, packed
#    with no cross toolchain, copied into a fresh project's vendor/ and
#    installed from there by the lines the pack prints (the installed READMEs'
#    links resolving); a second copy of that project, without node_modules,
#    installs from its lockfile alone with --frozen-lockfile; then into a copy
#    of the example project, scaffolding Card through `pnpm exec` and through
#    a package script, each printing what the program run directly prints;
# 2. for a release: every platform's package (with the MinGW-w64 and arm64
#    cross compilers, which steps 30 and 35 install too, and Zig, which the
#    macOS presets fetch), each accepted by `npm publish --dry-run`, and
#    installed as from a registry;
# 3. the README's lint:file script for oxlint, with oxlint from npm.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
source .ci/lib/e2e.sh
source .ci/lib/version.sh
ensure_packages g++-mingw-w64-x86-64-posix=x86_64-w64-mingw32-g++-posix \
  g++-aarch64-linux-gnu=aarch64-linux-gnu-g++ googletest file=file

# pnpm and its store from the end-to-end set-up, and the Node.js it installed
# where Debian's is too old.
tool_path=$(e2e_tool_path)
version=$(program_version)
platforms="linux-x64 linux-arm64 win32-x64 darwin-arm64 darwin-x64"

# A package's tarball holds its manifest at the version, README, license and
# the pages the README links to.
check_tarball() {
  local tarball=$1 listing
  listing=$(tar -tzvf "$tarball")
  echo "$listing"
  for file in package.json README.md LICENSE docs/safety.md; do
    grep -q " package/$file\$" <<<"$listing" || { echo "$tarball lacks $file" >&2; return 1; }
  done
  [ "$(tar -xzOf "$tarball" package/package.json | node -p 'JSON.parse(require("fs").readFileSync(0)).version')" = "$version" ]
}
optional_dependencies() {
  tar -xzOf "$1" package/package.json | node -p 'JSON.stringify(JSON.parse(require("fs").readFileSync(0)).optionalDependencies)'
}

work=$(mktemp -d)
registry_pid=
trap '[ -z "$registry_pid" ] || kill "$registry_pid"; rm -rf "$work"' EXIT
# Packed first, while the registry is the real one: the macOS presets fetch
# Zig from it.
(cd npm && cmake --workflow --preset npm) | tee "$work/pack.log"
(cd npm && cmake --workflow --preset npm-release)

# The registry: one that records each request and answers it with 404, so
# that a lookup fails the install (an unreachable one would only slow down
# a lookup of an optional dependency, which pnpm then goes without) and is
# named. The tools' state stays in the e2e work folder.
node -e 'const fs = require("fs"); const [log, portFile] = process.argv.slice(1)
  const server = require("http").createServer((request, response) => {
    fs.appendFileSync(log, `${request.method} ${request.url}\n`); response.statusCode = 404; response.end("{}") })
  server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)))' \
  "$work/registry-requests" "$work/registry-port" &
registry_pid=$!
until [ -s "$work/registry-port" ]; do
  kill -0 "$registry_pid" || { echo "the recording registry did not start" >&2; exit 1; }
  sleep 0.1
done
nothing_looked_up() {
  if [ -s "$work/registry-requests" ]; then
    echo "$1 asked the registry:" >&2
    cat "$work/registry-requests" >&2
    exit 1
  fi
}
export HOME=$e2e_work/home XDG_CONFIG_HOME=$e2e_work/home/.config XDG_CACHE_HOME=$e2e_work/home/.cache \
  XDG_DATA_HOME=$e2e_work/home/.local/share XDG_STATE_HOME=$e2e_work/home/.local/state
export npm_config_registry=http://127.0.0.1:$(cat "$work/registry-port")/ npm_config_update_notifier=false NO_COLOR=1
export PATH=$tool_path:$PATH
pnpm=$(command -v pnpm)

echo "::: from a checkout: this machine's packages"
check_tarball "build/npm/mkcomponent-$version.tgz"
check_tarball "build/npm/mkcomponent-linux-x64-$version.tgz"
[ "$(optional_dependencies "build/npm/mkcomponent-$version.tgz")" = '{}' ] ||
  { echo "the main package packed from a checkout names packages a registry would be asked for" >&2; exit 1; }
copy_line=$(grep '^mkdir -p vendor && cp ' "$work/pack.log")
install_line=$(grep '^pnpm add -D ' "$work/pack.log")
# Both printed lines, run in the project's top directory.
install_from_checkout() {
  eval "$copy_line"
  eval "${install_line/pnpm/\"\$pnpm\"} $*"
}
# A fresh project: only a manifest, and its own store.
fresh=$work/fresh
mkdir "$fresh"
echo '{ "name": "fresh", "private": true }' >"$fresh/package.json"
(cd "$fresh" && install_from_checkout --store-dir "$work/store")
nothing_looked_up "the printed pnpm add -D line"
[ "$(cd "$fresh" && "$pnpm" exec mkcomponent --version)" = "mkcomponent $version" ]
for package in mkcomponent mkcomponent-linux-x64; do
  cmake -DDIR="$fresh/node_modules/$package" -P tests/support/check_links.cmake
done
# The project's lockfile names the tarballs in its vendor/ only, so a clone
# of it installs on any machine, with this checkout's build/ gone.
if grep -F "$PWD" "$fresh/package.json" "$fresh/pnpm-lock.yaml"; then
  echo "the project's manifest or lockfile names this checkout" >&2
  exit 1
fi
grep -q 'file:vendor/mkcomponent-linux-x64-' "$fresh/pnpm-lock.yaml"
clone=$work/clone
tar -C "$fresh" --exclude=node_modules -cf - . | (mkdir "$clone" && tar -C "$clone" -xf -)
(cd "$clone" && "$pnpm" install --frozen-lockfile --offline --store-dir "$work/clone-store")
nothing_looked_up "pnpm install --frozen-lockfile in a clone"
[ "$(cd "$clone" && "$pnpm" exec mkcomponent --version)" = "mkcomponent $version" ]

installed=$work/installed
tar -C tests/e2e/fixture --exclude=node_modules --exclude=storybook-static -cf - . |
  (mkdir "$installed" && tar -C "$installed" -xf -)
# The example project's own packages come from the set-up's store.
(cd "$installed" &&
  install_from_checkout --offline --store-dir "$e2e_work/pnpm-store" &&
  npm pkg set scripts.new:component=mkcomponent)
nothing_looked_up "pnpm add -D in the example project"
program=$(cd "$installed" && realpath node_modules/mkcomponent-linux-x64/bin/mkcomponent)
[ "$("$installed/node_modules/.bin/mkcomponent" --version)" = "mkcomponent $version" ]

# Runs a command in a fresh copy of the installed project at one path, in
# its directory $2 (. for the root), so the transcripts can be compared;
# prints the transcript without Prettier's times.
scaffold_in() {
  local directory=$1
  shift
  rm -rf "$work/project"
  cp -a "$installed" "$work/project"
  (cd "$work/project/$directory" && "$@") >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
  for file in card.tsx card.module.scss index.ts card.stories.tsx; do
    test -s "$work/project/src/components/card/$file"
  done
  test "$(head -n 1 "$work/project/src/components/index.ts")" = "export * from './card'"
  sed -E 's/ [0-9]+ms/ <time>/' "$work/out"
}
scaffold() { scaffold_in . "$@"; }
direct=$(scaffold "$program" card src/components)
echo "$direct"
through_exec=$(scaffold "$pnpm" exec mkcomponent card src/components)
through_script=$(scaffold "$pnpm" run new:component card src/components)
# From a subdirectory, pnpm exec runs the program there; a package script
# runs at the package root, so its target is named from the root.
from_below=$(scaffold_in src "$pnpm" exec mkcomponent card components)
script_from_below=$(scaffold_in src "$pnpm" run new:component card src/components)
[ "$through_exec" = "$direct" ] || { echo "pnpm exec mkcomponent printed:"; echo "$through_exec"; exit 1; } >&2
[ "$from_below" = "$direct" ] || { echo "pnpm exec mkcomponent in src/ printed:"; echo "$from_below"; exit 1; } >&2
# pnpm announces the script before its output.
for transcript in "$through_script" "$script_from_below"; do
  [ "${transcript%"$direct"}" != "$transcript" ] &&
    grep -qx '> mkcomponent card src/components' <<<"$transcript" ||
    { echo "pnpm run new:component printed:"; echo "$transcript"; exit 1; } >&2
done
grep -q 'no-empty-pattern' <<<"$direct"
echo "pnpm exec mkcomponent and the script new:component printed what the program prints"

echo "::: for a release: every platform's packages"
for package in mkcomponent $(printf 'mkcomponent-%s ' $platforms); do
  check_tarball "build/npm-release/$package-$version.tgz"
  # What the release job publishes, checked as far as can be without a registry.
  (cd "$work" && npm publish --dry-run --offline "$OLDPWD/build/npm-release/$package-$version.tgz")
done
for platform in linux-x64 darwin-arm64 darwin-x64; do
  grep -Eq '^-rwxr-xr-x .* package/bin/mkcomponent$' <<<"$(tar -tzvf "build/npm-release/mkcomponent-$platform-$version.tgz")"
done
# The main package lists every platform package at its own version.
optional_dependencies "build/npm-release/mkcomponent-$version.tgz" |
  node -e 'const m = JSON.parse(require("fs").readFileSync(0)); const [version, ...platforms] = process.argv.slice(1)
    const expected = Object.fromEntries(platforms.map((p) => [`mkcomponent-${p}`, version]))
    require("assert").deepStrictEqual(m, expected)' "$version" $platforms
# The macOS programs, compiled but not run here: Mach-O for the package's CPU.
for build in darwin-arm64:arm64 darwin-x64:x86_64; do
  tarball=build/npm-release/mkcomponent-${build%%:*}-$version.tgz
  tar -xzOf "$tarball" package/bin/mkcomponent >"$work/check-macos"
  file -b "$work/check-macos" | grep -qF "Mach-O 64-bit ${build#*:} executable" ||
    { echo "mkcomponent-${build%%:*} does not hold a Mach-O program for ${build#*:}" >&2; exit 1; }
  tar -xzOf "$tarball" package/package.json |
    node -e 'const m = JSON.parse(require("fs").readFileSync(0)); const [os, cpu] = process.argv[1].split("-");
      if (m.os.join() !== os || m.cpu.join() !== cpu) { console.error(m); process.exit(1) }' "${build%%:*}"
done
# As from a registry: the main package alone, its optional dependencies
# found at their version (here through overrides to the tarballs, which pnpm
# unpacks whatever their platform; from a registry, it fetches only the one
# that fits), and the launcher runs this machine's program.
release=$work/release
mkdir "$release"
cp build/npm-release/*.tgz "$release/"
echo '{ "name": "release", "private": true }' >"$release/package.json"
{
  echo "overrides:"
  for platform in $platforms; do
    echo "  mkcomponent-$platform: file:./mkcomponent-$platform-$version.tgz"
  done
} >"$release/pnpm-workspace.yaml"
(cd "$release" && "$pnpm" add -D --store-dir "$work/store" "./mkcomponent-$version.tgz")
nothing_looked_up "the release's install"
[ "$(cd "$release" && "$pnpm" exec mkcomponent --version)" = "mkcomponent $version" ]
echo "the release's main package runs this machine's program"

echo "::: lint:file for oxlint"
oxlint_version=1.99.0
oxlint_prefix=$e2e_work/oxlint-$oxlint_version
if [ ! -x "$oxlint_prefix/node_modules/.bin/oxlint" ]; then
  env -u npm_config_registry npm install --prefix "$oxlint_prefix" --cache "$e2e_work/npm-cache" --no-audit \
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
