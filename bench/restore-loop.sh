#!/usr/bin/env bash
# Where the repair's restore spends its time: bench_restore_loop restores one verbose backup of
# the benchmark database as the repair does (waiter, terminal log), with the same calls on one
# thread, and as the server's tool does (gbak -c -v), alternating.
#
#   bench/restore-loop.sh [SIZE_MB [RUNS]]      (defaults 200, 5; TOVANEL_BENCH_SHAPE as in
#   repair-vs-tools.sh)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-5}
bench_server_start >/dev/null
case "${TOVANEL_BENCH_SHAPE:-rows}" in
  rows) healthy=$work/healthy-${size_mb}mb.fdb maker=make-database.sh ;;
  blobs) healthy=$work/healthy-blobs-${size_mb}mb.fdb maker=make-large-database.sh ;;
esac
[ -f "$healthy" ] || "$here/bench/$maker" "$healthy" "$size_mb"
backup=${healthy%.fdb}.fbk
[ -f "$backup" ] || gbak -b -se localhost:service_mgr "$healthy" "$backup"
bench_server_restart
echo "backup: $backup, $(stat -c %s "$backup") bytes"
"$build/bench/bench_restore_loop" "$backup" "$work/restore-loop.fdb" "$runs"
