#!/usr/bin/env bash
# Installs what is missing, builds the program folder build/app/ and starts Velmora with
# its bundled default configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

# The bundled configuration fetches upload grants from 127.0.0.1:8917: a local stand-in for
# the web service and its object storage, so a whole migration works on a fresh machine.
demo_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/8917) 2>/dev/null; then
  python3 scripts/demo_storage.py --port 8917 --dir build/demo-storage &
  demo_pid=$!
  trap '[ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null' EXIT
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set: starting Velmora under xvfb-run (nothing will be visible)." >&2
  xvfb-run -a build/app/Velmora "$@"
else
  build/app/Velmora "$@"
fi
