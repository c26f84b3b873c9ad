#!/usr/bin/env bash
# Installs the TypeScript compiler the type checks use (tests/www, tests/sdk) into
# build-tools/typescript/, from the npm registry npm is configured with. One pinned
# version, no lock file; nothing is installed when that version is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

VERSION=5.9.3
PREFIX=build-tools/typescript
installed=$(node -p "require('./$PREFIX/node_modules/typescript/package.json').version" 2>/dev/null || true)
[ "$installed" = "$VERSION" ] && exit 0

echo "Installing TypeScript $VERSION into $PREFIX"
mkdir -p "$PREFIX"
npm install --prefix "$PREFIX" --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
  "typescript@$VERSION" >/dev/null
