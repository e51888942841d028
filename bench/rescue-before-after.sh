#!/usr/bin/env bash
# Two builds of the program, alternating, on the 2.7 GB file of blobs damaged as in section 18 of
# BENCHMARKS.md: bench/rescue-memory.sh (time, peak memory and rows) for each, two rounds.
#
#   bench/rescue-before-after.sh BEFORE_BUILD AFTER_BUILD
set -euo pipefail
before_build=${1:?usage: rescue-before-after.sh BEFORE_BUILD AFTER_BUILD}
after_build=${2:?usage: rescue-before-after.sh BEFORE_BUILD AFTER_BUILD}
cd "$(dirname "$0")/.."
export TOVANEL_BENCH_INSTANCE=rescue TOVANEL_BENCH_PORT=3074
source bench/lib.sh
bench_server_start >/dev/null
healthy=$work/healthy-2700mb.fdb
damaged=$work/damaged-2700mb-records-3.fdb
start=$(date +%s)
[ -f "$healthy" ] || bench/make-large-database.sh "$healthy" 2700
echo "made in $(( $(date +%s) - start )) s"
if [ ! -f "$damaged" ]; then
  server_copy "$healthy" "$damaged"
  "$after_build/tests/server/fbdamage" records "$damaged" 3 --seed 11
fi
bench_server_stop
export TOVANEL_BENCH_SHAPE=blobs
for round in 1 2; do
  for which in before after; do
    if [ $which = before ]; then b=$before_build; else b=$after_build; fi
    echo "=== $which ($b) round $round"
    TOVANEL_BENCH_BUILD=$b bench/rescue-memory.sh 2700 3
  done
done
