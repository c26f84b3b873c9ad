#!/bin/sh
# Installs better-sqlite3 12 (the anchor of sqlite_bench) into <build>/bench-node with npm.
# Version 13 does not run on Node.js 20. It compiles its bundled SQLite, about a minute.
set -e
BUILD="${1:?usage: setup_bs3.sh BUILD_DIR}"
mkdir -p "$BUILD/bench-node"
cd "$BUILD/bench-node"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund better-sqlite3@12
