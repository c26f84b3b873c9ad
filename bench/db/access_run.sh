#!/bin/sh
# Runs two builds of access_bench round robin (the order alternating each round) and
# prints each round's CPU seconds, the medians and the ratio AFTER / BEFORE, with the
# load average. The machine may be shared: compare only figures of one run.
#
#   bench/db/access_run.sh BEFORE_BINARY AFTER_BINARY [ROUNDS=7] [REQUESTS=1000]
set -eu
before=$1 after=$2 rounds=${3:-7} requests=${4:-1000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ "$i" -lt "$rounds" ]; do
  if [ $((i % 2)) -eq 0 ]; then order="before after"; else order="after before"; fi
  for side in $order; do
    if [ "$side" = before ]; then bin=$before; else bin=$after; fi
    "$bin" "$requests" | awk '{print $4}' >> "$tmp/$side"
  done
  i=$((i + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -g "$1" | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
b=$(median "$tmp/before") a=$(median "$tmp/after")
echo "before cpu s: $(tr '\n' ' ' < "$tmp/before")"
echo "after  cpu s: $(tr '\n' ' ' < "$tmp/after")"
echo "median before $b s, after $a s, ratio after/before $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')"
