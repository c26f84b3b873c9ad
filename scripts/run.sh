#!/usr/bin/env bash
# Installs what is missing, builds the program folder build/app/ and starts Velmora with
# its bundled configuration, pointed at a local stand-in for the upload grant.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Only the program folder: the unit tests and benchmarks are configured, not built.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_CHECKS_IN_ALL=OFF >/dev/null
cmake --build build -j"$(nproc)"

# The shipped configuration names no grant endpoint; this run's copy of it in build/app/
# fetches upload grants from 127.0.0.1:8917, a local stand-in for the web service and its
# object storage, so a whole migration works on a fresh machine. (The package installs
# config/app.config itself, never this copy.)
python3 - <<'PY'
import json
with open("config/app.config", encoding="utf-8") as f:
    config = json.load(f)
config.setdefault("bench", {})["grantUrl"] = "http://127.0.0.1:8917/grant"
with open("build/app/app.config", "w", encoding="utf-8") as f:
    json.dump(config, f, ensure_ascii=False, indent=2)
    f.write("\n")
PY
demo_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/8917) 2>/dev/null; then
  python3 scripts/demo_storage.py --port 8917 --dir build/demo-storage &
  demo_pid=$!
  trap '[ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null' EXIT
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set: starting Velmora under its own virtual display (xvfb-run; nothing will be visible)." >&2
  xvfb-run -a build/app/Velmora "$@"
else
  build/app/Velmora "$@"
fi
