#!/usr/bin/env bash
# Benchmark: the reopening of a working copy (structural check, mends written, check again) on a
# database of about SIZE_MB (bench/make-database.sh): sound, then copies with the header page
# garbled, a transaction inventory page zeroed, and garbage over the page inventory. Needs the
# build's bench_reopen_copy and fbdamage.
#
#   bench/reopen-copy.sh [SIZE_MB [RUNS]]      (defaults 200, 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-5}
bench_server_start >/dev/null
db=$work/reopen-copy-$size_mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
for kind in sound header-page zero-tip pip; do
  copy=$work/reopen-copy-$size_mb-$kind.fdb
  cp "$db" "$copy"
  [ "$kind" = sound ] || "$build/tests/server/fbdamage" "$kind" "$copy" 1
  echo "== $kind; load before: $(load_now)"
  "$build/bench/bench_reopen_copy" "$copy" "$runs"
  echo "load after: $(load_now)"
  rm -f "$copy"
done
