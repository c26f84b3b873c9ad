#!/bin/sh
# Builds what the load benchmark needs and runs it (see load.py --help).
#   bench/ipc/load.sh [--reps 1] ...     BUILD_DIR=build by default
set -e
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja
fi
cmake --build "$build" --target ipc_bench
exec python3 "$here/load.py" --build "$build" "$@"
