# shellcheck shell=bash
# Sourced by the CI steps that use what the end-to-end set-up installed
# (tests/e2e/prepare_project.cmake): its status file holds "ready", then the
# PATH entries of its tools (pnpm, and Node.js where the system's is too old),
# or the reason it failed.
e2e_work=$PWD/build/debug/tests/e2e/work

# Prints those PATH entries; fails, saying why, when the set-up did not run
# or did not finish.
e2e_tool_path() {
  local status_file=$e2e_work/status
  if [ "$(head -n 1 "$status_file" 2>/dev/null)" != ready ]; then
    echo "the end-to-end set-up did not install the example project: $(tail -n +2 "$status_file" 2>/dev/null ||
      echo 'it left no status')" >&2
    return 1
  fi
  sed -n 2p "$status_file"
}
