#!/usr/bin/env bash
# Access connect + read, this tree against an earlier revision, in one run:
#   bench/db/access_compare.sh REVISION [ROUNDS]   (default 7 rounds)
# Builds access_bench from this tree (build/) and from REVISION (exported with git
# archive into a scratch folder, with this tree's bench source), then runs the two in
# turns, the order alternating each round, and prints the medians and their ratio.
set -euo pipefail
rev=${1:?revision to compare with}
rounds=${2:-7}
root=$(cd "$(dirname "$0")/../.." && pwd)
old=$(mktemp -d /tmp/velmora-access-bench.XXXXXX)
trap 'rm -rf "$old"' EXIT

git -C "$root" archive "$rev" | tar -x -C "$old"
cp "$root/bench/db/access_bench.cpp" "$old/bench/db/"
grep -q access_bench "$old/bench/db/CMakeLists.txt" || cat >>"$old/bench/db/CMakeLists.txt" <<'CMAKE'
add_executable(access_bench access_bench.cpp)
target_link_libraries(access_bench PRIVATE velmora_db_engine)
target_compile_definitions(access_bench PRIVATE VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
CMAKE
cmake -S "$old" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$old/build" -j2 --target access_bench >/dev/null
[ -f "$root/build/build.ninja" ] || cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$root/build" -j2 --target access_bench >/dev/null

fixture="$root/tests/engines/db/fixtures/typed_jet4.mdb"
before=() after=()
for ((i = 0; i < rounds; i++)); do
  if ((i % 2)); then
    after+=("$("$root/build/bench/db/access_bench" 1000 "$fixture")")
    before+=("$("$old/build/bench/db/access_bench" 1000 "$fixture")")
  else
    before+=("$("$old/build/bench/db/access_bench" 1000 "$fixture")")
    after+=("$("$root/build/bench/db/access_bench" 1000 "$fixture")")
  fi
done
python3 - "$rev" "$(cut -d' ' -f1-3 /proc/loadavg)" "${before[@]}" -- "${after[@]}" <<'PY'
import statistics, sys
rev, load = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
cut = rest.index("--")
def medians(lines):
    wall = [float(l.split()[1]) for l in lines]
    cpu = [float(l.split()[3]) for l in lines]
    return statistics.median(wall), statistics.median(cpu)
bw, bc = medians(rest[:cut])
aw, ac = medians(rest[cut + 1:])
print(f"1,000 connects + SELECT * FROM Typed, median of {cut} rounds (load {load})")
print(f"before ({rev}): {bw:.3f} s wall, {bc:.3f} s CPU")
print(f"after  (this tree): {aw:.3f} s wall, {ac:.3f} s CPU")
print(f"ratio after / before: {aw / bw:.3f} wall, {ac / bc:.3f} CPU (goal <= 1.05)")
PY
