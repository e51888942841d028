#!/usr/bin/env bash
# The index check and the leaf walk on a healthy database of about SIZE_MB (bench/make-database.sh:
# three tables, their primary keys and two more indexes).
#
#   bench/ondisk-index.sh [SIZE_MB [RUNS]]      (defaults 200, 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-5}
bench_server_start >/dev/null
db=$work/ondisk-read-$size_mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
"$build/bench/bench_ondisk_index" "$db" "$runs"
