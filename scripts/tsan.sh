#!/usr/bin/env bash
# ThreadSanitizer run of the threaded parts: the thread pool and job worker, the HTTP
# engine and its query handler, the service relay, and the bad-request corpus that
# drives all of them at once through the router. A build folder of its own
# (build-tsan); not part of CI. Extra arguments go to every test program (for example
# --gtest_repeat=5 to shake out rarer interleavings).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TSAN_BUILD_DIR:-build-tsan}
tests=(jobs/jobs_tests engines/http/http_engine_tests handlers/simplehttp/simple_http_handler_tests
       handlers/service/service_relay_tests host/browser/bad_requests_tests)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF >/dev/null
targets=()
for t in "${tests[@]}"; do targets+=("$(basename "$t")"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
status=0
for t in "${tests[@]}"; do
  echo "== $t (ThreadSanitizer)"
  if ! (cd "$build/tests/$(dirname "$t")" && "./$(basename "$t")" "$@"); then
    status=1
  fi
done
exit $status
