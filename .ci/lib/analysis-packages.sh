# Sourced by the analysis steps: the Debian packages they use, and a way to
# install those that are missing (apt-get update at most once per call).
# clang 16 rather than Debian 12's default clang 14, which cannot compile
# libstdc++ 12's std::expected; libclang-rt-16-dev brings libFuzzer and the
# sanitizer runtimes for it.
analysis_packages=(valgrind cppcheck clang-16 clang-tidy-16 libclang-rt-16-dev)

ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Parallel but not wasteful: one job a core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
