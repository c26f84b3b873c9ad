#!/usr/bin/env bash
# Checks the names of every first-party translation unit (and the project headers they
# include) against the naming convention in .clang-tidy: clang-tidy's
# readability-identifier-naming, warnings as errors. Reads the build's
# compile_commands.json; third_party/ and the fake update library (whose exported names
# are the real library's) are left out.
# Usage: scripts/check-naming.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
jobs=${JOBS:-$(nproc)}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-naming: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi

tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Only the files of this tree; one clang-tidy per translation unit, in parallel.
if "$runner" -p "$build" -j "$jobs" -quiet -clang-tidy-binary "$tidy" \
     "^$(pwd)/(src|tests|bench|fuzz)/(?!.*fake_hubrex\.c$).*" >"$log" 2>&1; then
  echo "check-naming: every name follows the convention"
else
  # One line per offending name, each once (a header is seen by many units).
  grep -E 'error: .*\[readability-identifier-naming' "$log" | sed -e 's/\x1b\[[0-9;]*m//g' | sort -u >&2 || true
  grep -E 'error: ' "$log" | grep -v readability-identifier-naming | sed -e 's/\x1b\[[0-9;]*m//g' | sort -u | head -20 >&2 || true
  echo "check-naming: names above break the convention (.clang-tidy; HACKING.md)" >&2
  exit 1
fi
