#!/usr/bin/env bash
# The page reader reading every row of every user table of a healthy database of about SIZE_MB
# (bench/make-database.sh), against the server's own read of the same file: its backup written
# to the server's null device.
#
#   bench/ondisk-rows.sh [SIZE_MB [RUNS]]      (defaults 200, 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-3}
bench_server_start >/dev/null
db=$work/ondisk-read-$size_mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
formats=$work/ondisk-rows-$size_mb.formats
isql-fb -q -b "localhost:$db" <<'SQL' | awk 'NF == 3' >"$formats"
set heading off;
select f.rdb$relation_id, f.rdb$format, cast(f.rdb$descriptor as varchar(8000) character set octets)
  from rdb$formats f join rdb$relations r on r.rdb$relation_id = f.rdb$relation_id
  where coalesce(r.rdb$system_flag, 0) = 0;
SQL
echo "load average (1, 5, 15 min): $(load_now)"
"$build/bench/bench_ondisk_rows" "$db" "$formats" "$runs"
times=()
for _ in $(seq "$runs"); do
  started=$(seconds_now)
  gbak -b -se localhost:service_mgr "$db" /dev/null
  times+=("$(elapsed_since "$started")")
done
echo "server's backup to its null device: median $(median "${times[@]}") s of $runs runs (${times[*]})"
