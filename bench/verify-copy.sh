#!/usr/bin/env bash
# Benchmark: what the verification's working copy costs. tovanel-cli verify --yes --no-repair,
# with the read check and with --quick, of the benchmark database, by two builds in alternation:
# one whose verification works on a copy (TOVANEL_BENCH_BUILD) and one from before it
# (TOVANEL_BENCH_BASE, a build directory holding cli/tovanel-cli). Medians of RUNS.
#
#   TOVANEL_BENCH_BASE=DIR bench/verify-copy.sh [SIZE_MB [RUNS]]   (defaults 200, 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-3}
base=${TOVANEL_BENCH_BASE:?set TOVANEL_BENCH_BASE to the build directory of the earlier tovanel-cli}
bench_server_start >/dev/null
trap bench_server_stop EXIT

db=$work/healthy-${size_mb}mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb"
echo "$(machine_line)"
echo "database: $db, $(stat -c %s "$db") bytes; file system $(stat -f -c %T "$db")"
echo "$(wait_for_quiet "${TOVANEL_BENCH_QUIET_WAIT:-300}" 1.0)"

verify() {
  local program=$1 start status=0
  shift
  start=$(seconds_now)
  "$program/cli/tovanel-cli" verify --yes --no-repair "$@" "$db" >/dev/null 2>&1 || status=$?
  elapsed_since "$start"
  [ "$status" -eq 0 ] || echo " (exit $status)" >&2
}

copy_full=() copy_quick=() base_full=() base_quick=()
for run in $(seq 1 "$runs"); do
  base_quick+=("$(verify "$base" --quick)"); base_full+=("$(verify "$base")")
  copy_quick+=("$(verify "$build" --quick)"); copy_full+=("$(verify "$build")")
  echo "run $run: before ${base_full[-1]} s (--quick ${base_quick[-1]} s), on a copy ${copy_full[-1]} s" \
    "(--quick ${copy_quick[-1]} s), load $(load_now)"
done
echo "median: before $(median "${base_full[@]}") s (--quick $(median "${base_quick[@]}") s)," \
  "on a copy $(median "${copy_full[@]}") s (--quick $(median "${copy_quick[@]}") s)"
