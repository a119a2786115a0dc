#!/usr/bin/env bash
# Builds the release program and its packages, checks the program starts
# without the shared C++ runtime, installs the .deb on this machine and runs
# the installed mkcomponent on a fresh copy of the demo project.
set -euo pipefail
cd "$(dirname "$0")/../.."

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
for file in bin/mkcomponent share/man/man1/mkcomponent.1 share/doc/mkcomponent/README.md \
  share/doc/mkcomponent/LICENSE share/doc/mkcomponent/docs/safety.md; do
  grep -x "mkcomponent-$version-Linux/$file" <<<"$listing"
done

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
dpkg -i "build/package/mkcomponent_${version}_amd64.deb"
for file in /usr/bin/mkcomponent /usr/share/man/man1/mkcomponent.1 \
  /usr/share/doc/mkcomponent/README.md /usr/share/doc/mkcomponent/LICENSE \
  /usr/share/doc/mkcomponent/docs/safety.md; do
  test -f "$file"
done
grep "mkcomponent $version" /usr/share/man/man1/mkcomponent.1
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
