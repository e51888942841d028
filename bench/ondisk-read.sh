#!/usr/bin/env bash
# Benchmark 10: the page reader on a healthy database of about SIZE_MB (bench/make-database.sh):
# the structure check run before the server validates a file, and the one-pass page map with
# rows per relation that the rescue reads from its working copy.
#
#   bench/ondisk-read.sh [SIZE_MB [RUNS]]      (defaults 200, 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-5}
bench_server_start >/dev/null
db=$work/ondisk-read-$size_mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
"$build/bench/bench_ondisk_read" "$db" "$runs"
