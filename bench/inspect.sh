#!/usr/bin/env bash
# Benchmark 14: `tovanel-cli inspect` (the diagnosis from the file's own pages, one pass, no
# server) on the large database of blobs (bench/make-large-database.sh, 2.7 GB by default), warm:
# one run to bring the file into the page cache, then RUNS timed runs with their peak resident
# memory. TOVANEL_BENCH_DB names an existing file of that shape instead of making one.
#
#   bench/inspect.sh [SIZE_MB [RUNS]]      (defaults 2700, 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-2700}
runs=${2:-5}
bench_server_start >/dev/null
db=${TOVANEL_BENCH_DB:-$work/healthy-blobs-${size_mb}mb.fdb}
[ -f "$db" ] || "$here/bench/make-large-database.sh" "$db" "$size_mb" >/dev/null
cli=$build/cli/tovanel-cli

machine_line
echo "file: $db, $(stat -c %s "$db") bytes"
"$cli" inspect "$db" >/dev/null || true  # warms the page cache
times=()
for ((run = 1; run <= runs; run++)); do
  start=$(seconds_now)
  /usr/bin/time -f '%M' -o "$work/inspect-rss.txt" "$cli" inspect "$db" --report "$work/inspect.json" \
    >"$work/inspect.out" || status=$?
  took=$(elapsed_since "$start")
  times+=("$took")
  echo "run $run: ${took} s, exit ${status:-0}, peak resident $(($(cat "$work/inspect-rss.txt") / 1024)) MiB"
  unset status
done
echo "median of $runs: $(median "${times[@]}") s"
grep -E '^(Tamanho da página|Páginas:|    Tabela|        um resgate|Nenhum|Foram|Tempo)' "$work/inspect.out"
