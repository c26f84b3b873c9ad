#!/bin/sh
# Builds what the query round-trip benchmark needs and runs it (see run.py --help).
#   bench/ipc/run.sh [--request ROUTE] [--cpus 0] [--reps 3] ...     BUILD_DIR=build by default
set -e
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja
fi
cmake --build "$build" --target ipc_bench
exec python3 "$here/run.py" --build "$build" "$@"
