#!/usr/bin/env bash
# Benchmark: planning the mends of a working copy on a database of about SIZE_MB
# (bench/make-database.sh), damaged on copies: every user table's pointer page zeroed, and garbage
# over an RDB$RELATIONS data page. Needs the build's bench_reopen_mend and fbdamage.
#
#   bench/reopen-mend.sh [SIZE_MB [RUNS]]      (defaults 200, 5)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-200}
runs=${2:-5}
bench_server_start >/dev/null
db=$work/reopen-mend-$size_mb.fdb
[ -f "$db" ] || "$here/bench/make-database.sh" "$db" "$size_mb" >/dev/null
for kind in zero-pointer relations; do
  copy=$work/reopen-mend-$size_mb-$kind.fdb
  cp "$db" "$copy"
  pages=1
  [ "$kind" = zero-pointer ] && pages=3
  "$build/tests/server/fbdamage" "$kind" "$copy" "$pages"
  echo "load before: $(load_now)"
  "$build/bench/bench_reopen_mend" "$copy" "$runs"
  echo "load after: $(load_now)"
  rm -f "$copy"
done
