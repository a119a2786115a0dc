#!/usr/bin/env bash
# The end-to-end tests need Node.js with npm, which .ci/run installs with the
# README's list (Debian's nodejs and npm). Their CTest set-up installs pnpm
# with npm under the build tree, and a newer Node.js the same way where this
# one is older than their tools (vite 8, vitest 4) need: Debian 12's is 18.20.
set -euo pipefail
echo "node $(node --version), npm $(npm --version)"
