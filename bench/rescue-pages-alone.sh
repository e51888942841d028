#!/usr/bin/env bash
# Benchmark 18: the rescue of a copy the server must not open (garbage over its header page: the
# schema and every table come from the file's own pages), timed, with the bytes the rescue's
# process reads from database files (pread64, counted under strace in one extra run: the copy's
# making, the passes over the copy's pages and the rows). TOVANEL_BENCH_CLI names the program to
# measure (another build's, to compare), else the build's own.
#
#   bench/rescue-pages-alone.sh [SIZE_MB [RUNS]]      (defaults 200, 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-3}
cli=${TOVANEL_BENCH_CLI:-$build/cli/tovanel-cli}
bench_server_start >/dev/null

healthy=$work/healthy-${size_mb}mb.fdb
damaged=$work/damaged-${size_mb}mb-header-page.fdb
[ -f "$healthy" ] || "$here/bench/make-database.sh" "$healthy" "$size_mb"
if [ ! -f "$damaged" ]; then
  server_copy "$healthy" "$damaged"
  "$build/tests/server/fbdamage" header-page "$damaged" --seed 11 >/dev/null
fi
machine_line
echo "program: $cli"
echo "source: $damaged, $(stat -c %s "$damaged") bytes"

rescue() {
  rm -f "$work/pages-alone-new.fdb"
  "$@" "$cli" rescue --yes -o "$work/pages-alone-new.fdb" "$damaged" >"$work/pages-alone.log" 2>&1
}

times=()
for ((run = 1; run <= runs; run++)); do
  start=$(seconds_now)
  rescue /usr/bin/time -f '%U %S %M' -o "$work/pages-alone-time.txt"
  took=$(elapsed_since "$start")
  times+=("$took")
  read -r user sys rss <"$work/pages-alone-time.txt"
  echo "run $run: ${took} s (process: user ${user} s, system ${sys} s, peak $((rss / 1024)) MiB), load $(load_now)"
done
echo "median of $runs: $(median "${times[@]}") s"
rescue strace -f -e trace=pread64 -e signal=none -o "$work/pages-alone-strace.txt"
awk '/pread64\(/ { n++; split($0, a, "= "); bytes += a[2] } END { printf "read by pread64: %.1f MB in %d calls\n", bytes / 1e6, n }' \
  "$work/pages-alone-strace.txt"
grep -E '^(Tabela|    registros (nas páginas|recuperados))' "$work/pages-alone.log"
