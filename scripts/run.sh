#!/usr/bin/env bash
# Installs what is missing, builds the program folder build/app/ and starts Velmora with
# its bundled default configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set: starting Velmora under xvfb-run (nothing will be visible)." >&2
  exec xvfb-run -a build/app/Velmora "$@"
fi
exec build/app/Velmora "$@"
