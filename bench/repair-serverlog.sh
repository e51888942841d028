#!/usr/bin/env bash
# Benchmark 1 on a large file, with a small and then a large server log: the repair of
# tovanel-cli against the server's four steps (repair-vs-tools.sh), first with the server's log
# filled to about 4 MB, then to about 200 MB, by repeating a real log's lines. The repair lists
# the mend's run from the log; the server's tools never read it.
#
#   bench/repair-serverlog.sh [SIZE_MB [RUNS [REAL_LOG]]]      (defaults 2700, 3, the log as it is)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-2700}
runs=${2:-3}
real_log=${3:-}
export TOVANEL_BENCH_SHAPE=blobs
for log_mb in 4 200; do
  echo "== server log of about $log_mb MB"
  TOVANEL_BENCH_LOG_MB=$log_mb TOVANEL_BENCH_LOG_SOURCE=$real_log "$here/bench/repair-vs-tools.sh" "$size_mb" "$runs"
done
