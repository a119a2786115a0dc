# shellcheck shell=bash
# Sourced by the CI steps that name packages: the program's version, as the
# test command's configure wrote it from project(... VERSION).
program_version() {
  local file=build/debug/version.txt
  if [ ! -f "$file" ]; then
    echo "no $file: configure first (cmake --preset debug, as the test command does)" >&2
    return 1
  fi
  cat "$file"
}
