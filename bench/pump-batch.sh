#!/usr/bin/env bash
# The pump's speed by rows per insert batch: one healthy table of DATABASE pumped by the whole
# rescue (bench_rescue_probe_limit --pump TABLE --batch N), each size once per round, the sizes
# in turn so that the machine's load falls on all of them alike. The table's own batch may be
# fewer rows than asked (BatchRowsFor: the server's 64 KB limits for wide rows).
#
#   bench/pump-batch.sh DATABASE TABLE [ROUNDS [BATCH_SIZES...]]   (defaults 2 rounds; 32 64 100 192)
#
# The sql-copy source (ITENS, 200,000 narrow rows) is made by `bench/sql-copy.sh 200000 0`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
database=${1:?usage: pump-batch.sh DATABASE TABLE [ROUNDS [BATCH_SIZES...]]}
table=${2:?usage: pump-batch.sh DATABASE TABLE [ROUNDS [BATCH_SIZES...]]}
rounds=${3:-2}
shift 3 || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(32 64 100 192)
bench_server_start >/dev/null
out=$work/pump-batch
mkdir -p "$out"
chmod 0777 "$out"
for round in $(seq "$rounds"); do
  for batch in "${sizes[@]}"; do
    echo "round $round, load $(load_now)"
    "$build/bench/bench_rescue_probe_limit" "$database" "$out" --batch "$batch" --pump "$table" 64
  done
done
