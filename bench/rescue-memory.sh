#!/usr/bin/env bash
# Benchmark: the peak resident memory of `tovanel-cli rescue` (the process itself; the server's
# own memory is the server's) on a copy of the damaged database bench/rescue-vs-repair.sh makes
# (run that first for the size), with the time taken and the rows it saved.
#
#   bench/rescue-memory.sh [SIZE_MB [DAMAGED_PAGES]]   (defaults 200, 3)
set -euo pipefail
export TOVANEL_BENCH_INSTANCE=${TOVANEL_BENCH_INSTANCE:-rescue}
export TOVANEL_BENCH_PORT=${TOVANEL_BENCH_PORT:-3074}
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
pages=${2:-3}
bench_server_start >/dev/null
trap bench_server_stop EXIT

damaged=$work/damaged-${size_mb}mb-records-${pages}.fdb
[ -f "$damaged" ] || { echo "no $damaged: run bench/rescue-vs-repair.sh $size_mb first" >&2; exit 2; }
echo "$(machine_line)"
echo "source: $damaged, $(stat -c %s "$damaged") bytes"

db=$work/m.fdb
new=$work/m_new.fdb
bench_server_restart
server_copy "$damaged" "$db"
rm -f "$new"
echo "load before: $(load_now)"
status=0
/usr/bin/time -v "$build/cli/tovanel-cli" rescue --yes -o "$new" --report "$work/m.json" "$db" \
  >"$work/m.log" 2>"$work/m.time" || status=$?
echo "rescue: exit $status, rows: $(row_counts "$new"), load after: $(load_now)"
grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/m.time" | sed 's/^[[:space:]]*/  /'
rm -f "$db" "$new"
