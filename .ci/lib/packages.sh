# shellcheck shell=bash
# Sourced by .ci/run and every CI step: the one way they install Debian
# packages.
#   ensure_packages PACKAGE[=COMMAND]...
# installs those of the packages that are missing. A package given with a
# command counts as present when that command is on PATH, however it got
# there (cmake from elsewhere, Node.js from its own packages). The package
# lists are updated at most once per CI run: .ci/run removes the stamp as it
# starts, and a step run by hand refreshes lists older than a day.

ensure_packages() {
  local missing=() argument package command
  for argument in "$@"; do
    package=${argument%%=*}
    command=${argument#*=}
    if [ "$command" != "$argument" ]; then
      command -v "$command" >/dev/null && continue
    elif dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      continue
    fi
    missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  local stamp
  stamp="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/.ci-apt-updated"
  if [ -z "$(find "$stamp" -mtime -1 2>/dev/null)" ]; then
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    mkdir -p "$(dirname "$stamp")"
    touch "$stamp"
  fi
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
