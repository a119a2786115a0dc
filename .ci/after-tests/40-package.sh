#!/usr/bin/env bash
# Builds the release program and its packages, checks the program starts
# without the shared C++ runtime, checks the .deb with lintian (any error or
# warning fails), installs it on this machine and runs the installed
# mkcomponent on a fresh copy of the demo project.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages lintian=lintian man-db=man

cmake --workflow --preset package

# Whole outputs into grep (no -q), so no producer dies of SIGPIPE under
# pipefail.
program=build/package/mkcomponent
if readelf -d "$program" | grep -E 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
  echo "the release program loads the C++ runtime dynamically" >&2
  exit 1
fi
if nm -C "$program" | grep 'std::ios_base::Init'; then
  echo "the release program contains iostreams" >&2
  exit 1
fi
source .ci/lib/version.sh
version=$(program_version)
strings "$program" | grep -x "mkcomponent version $version"
test "$("$program" --version)" = "mkcomponent $version"

listing=$(tar -tzf "build/package/mkcomponent-$version-Linux.tar.gz")
for file in bin/mkcomponent share/man/man1/mkcomponent.1.gz share/doc/mkcomponent/README.md \
  share/doc/mkcomponent/LICENSE share/doc/mkcomponent/copyright share/doc/mkcomponent/docs/safety.md; do
  grep -x "mkcomponent-$version-Linux/$file" <<<"$listing"
done

deb=build/package/mkcomponent_${version}_amd64.deb
# Debian's own check of a package; its informational notes are shown too.
findings=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) ||
  { echo "$findings" >&2; echo "lintian rejects $deb" >&2; exit 1; }
echo "lintian accepts $deb${findings:+; it notes:}"
echo "$findings"

demo=$(mktemp -d)
installed_here=false
cleanup() {
  rm -rf "$demo"
  if $installed_here; then
    dpkg -r mkcomponent >/dev/null
  fi
}
trap cleanup EXIT
# Removed afterwards only if this script is what installed it.
dpkg -s mkcomponent >/dev/null 2>&1 || installed_here=true
dpkg -i "$deb"
for file in /usr/bin/mkcomponent /usr/share/man/man1/mkcomponent.1.gz \
  /usr/share/doc/mkcomponent/README.md /usr/share/doc/mkcomponent/LICENSE \
  /usr/share/doc/mkcomponent/copyright /usr/share/doc/mkcomponent/docs/safety.md; do
  test -f "$file"
done
zgrep "mkcomponent $version" /usr/share/man/man1/mkcomponent.1.gz
# What the README says a user types; man renders the page without a terminal.
MANPAGER='cat' man mkcomponent | grep 'EXIT STATUS' >/dev/null
cmake -DDIR=/usr/share/doc/mkcomponent -P tests/support/check_links.cmake

# Whether or not pnpm is on PATH, the run must succeed: formatting and
# linting never decide it.
tar -C tests/e2e/fixture --exclude=node_modules -cf - . | tar -C "$demo" -xf -
(cd "$demo" && /usr/bin/mkcomponent card src/components)
for file in card.tsx card.module.scss index.ts card.stories.tsx; do
  test -s "$demo/src/components/card/$file"
done
test "$(head -n 1 "$demo/src/components/index.ts")" = "export * from './card'"
echo "the installed mkcomponent $version scaffolded the demo's card"
