#!/usr/bin/env bash
# Installs what is missing, builds Velmora twice (the program folder, and a sanitizer
# build for the unit tests) and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, end-to-end tests against the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s in)"; }

# build-e2e/: the program folder the end-to-end tests run (build-e2e/app); the unit
# tests and benchmarks are only configured there, since they run from build-san/.
cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_CHECKS_IN_ALL=OFF >/dev/null

# The naming check needs no build: it runs beside the builds and tests at the lowest
# priority, on the cycles they leave idle, and is waited for at the end.
naming_log=$(mktemp)
setsid nice -n 19 bash scripts/check-naming.sh build-e2e >"$naming_log" 2>&1 &
naming_pid=$!
trap 'kill -- -"$naming_pid" 2>/dev/null || true; rm -f "$naming_log"' EXIT

stage "program folder build"
cmake --build build-e2e -j"$jobs"

stage "sanitizer build"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-san -j"$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Secrets the tests hand over (passwords, cookies, upload policies and signatures) hold
# "velmora-secret"; no output of a run may show one.
check_no_secrets() {
  if grep -n "velmora-secret" "$1/Testing/Temporary/LastTest.log"; then
    echo "secrets in the output of the tests above ($1/Testing/Temporary/LastTest.log)" >&2
    exit 1
  fi
}

stage "unit tests (ASan + UBSan)"
ctest --test-dir build-san -L unit -j"$jobs" --output-on-failure --timeout 300
check_no_secrets build-san

stage "end-to-end tests (the program folder build-e2e/app, under Xvfb when no display is set)"
# A window-system test can lose a race with a busy machine; one retry, and its output stays in the log.
ctest --test-dir build-e2e -L e2e --output-on-failure --timeout 600 --repeat until-pass:2
check_no_secrets build-e2e

stage "naming check (clang-tidy readability-identifier-naming, see .clang-tidy)"
naming_status=0
wait "$naming_pid" || naming_status=$?
cat "$naming_log"
[ "$naming_status" -eq 0 ] || exit "$naming_status"

stage "layout check (clang-format, see .clang-format)"
bash scripts/check-format.sh
stage "all tests passed"
