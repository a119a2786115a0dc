#!/usr/bin/env bash
# The end-to-end tests need Node.js with npm: their CTest set-up installs pnpm
# with npm under the build tree, then the example project with pnpm. Their
# tools (vite 8, vitest 4) need Node.js 20.19 or newer.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib/packages.sh
ensure_packages nodejs=node npm=npm

if ! node -e '
  const [major, minor] = process.versions.node.split(".").map(Number)
  process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)'; then
  echo "The end-to-end tests need Node.js 20.19 or newer; node is $(node --version)" >&2
  exit 1
fi
echo "node $(node --version), npm $(npm --version)"
