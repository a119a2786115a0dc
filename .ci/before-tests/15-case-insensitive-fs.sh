#!/usr/bin/env bash
# A case-insensitive file system for the test command: a FAT image that
# tests/cli/names_test.cpp mounts through FUSE (this kernel-independent way
# works where casefolding was not built in).
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages fusefat dosfstools
