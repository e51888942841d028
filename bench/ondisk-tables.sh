#!/usr/bin/env bash
# Benchmark: the page reader over a whole database (the catalogue from the pages, every table's
# rows with their values, every blob), against the server's own read of the same file: a backup
# to the server's null device (what the verification's read check runs). Runs alternate; medians
# of RUNS. LARGE=1 uses the blob-heavy file of bench/make-large-database.sh (2.7 GB by default)
# instead of bench/make-database.sh's. Instance of its own (port 3075).
#
#   bench/ondisk-tables.sh [SIZE_MB [RUNS]]   (defaults 200, 3)
set -euo pipefail
export TOVANEL_BENCH_INSTANCE=${TOVANEL_BENCH_INSTANCE:-ondisktables}
export TOVANEL_BENCH_PORT=${TOVANEL_BENCH_PORT:-3075}
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-3}
bench_server_start >/dev/null
trap bench_server_stop EXIT

if [ "${LARGE:-0}" = 1 ]; then
  export TOVANEL_BENCH_SHAPE=blobs
  db=$work/large-${size_mb}mb.fdb
  [ -f "$db" ] || "$here/bench/make-large-database.sh" "$db" "$size_mb" >/dev/null
else
  db=$work/healthy-${size_mb}mb.fdb
  [ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
fi
service=localhost/$TOVANEL_FB_PORT:service_mgr
echo "$(machine_line)"
echo "database: $db, $(stat -c %s "$db") bytes; rows: $(row_counts "$db")"
echo "$(wait_for_quiet 300 1.0)"

server_read() {
  local start
  start=$(seconds_now)
  fbsvcmgr "$service" -user SYSDBA -password "$ISC_PASSWORD" action_backup dbname "$db" bkp_file /dev/null \
    bkp_no_garbage_collect >/dev/null
  elapsed_since "$start"
}

reader=() server=()
for ((run = 1; run <= runs; run++)); do
  server+=("$(server_read)")
  line=$("$build/bench/bench_ondisk_tables" "$db" 1 | tee "$work/ondisk-tables.out" | grep '^read everything')
  reader+=("$(awk '{ print $4 }' <<<"$line")")
  echo "run $run: server ${server[-1]} s, page reader ${reader[-1]} s"
done
cat "$work/ondisk-tables.out"
r=$(median "${reader[@]}")
s=$(median "${server[@]}")
echo "median: page reader $r s, server's backup to its null device $s s, ratio $(awk -v a="$r" -v b="$s" 'BEGIN { printf "%.2f", a / b }')"
