#!/usr/bin/env bash
# Benchmark: how long a rescue of a structurally damaged file takes (the rescue's server tests'
# checkable database; fbdamage pointer, zero-pointer, foreign-pointer (donor: the sample database),
# tip, truncate on relation 128), each run stopped at TIMEOUT seconds (default 180). Prints the exit
# status (124: stopped by the timeout), the time and the rows per table from the JSON report.
#
#   bench/rescue-structural-bound.sh [TIMEOUT]   (TOVANEL_BENCH_BUILD: the build used)
set -euo pipefail
export TOVANEL_BENCH_INSTANCE=${TOVANEL_BENCH_INSTANCE:-checks}
export TOVANEL_BENCH_PORT=${TOVANEL_BENCH_PORT:-3075}
source "$(dirname "$0")/lib.sh"
limit=${1:-180}
bench_server_start >/dev/null
[ -n "${TOVANEL_BENCH_KEEP_SERVER:-}" ] || trap bench_server_stop EXIT
chown firebird:firebird "$work" 2>/dev/null || true
fbdamage=$build/tests/server/fbdamage
base=$work/checkable.fdb
[ -f "$base" ] || { echo "run bench/rescue-consistency-checks.sh first: it makes $base" >&2; exit 2; }
echo "$(machine_line)"
echo "build: $build (source $(git -C "$build/.." rev-parse --short HEAD 2>/dev/null || echo '?')), timeout $limit s"
for kind in pointer zero-pointer foreign-pointer tip truncate; do
  db=$work/s_$kind.fdb new=$work/s_${kind}_new.fdb json=$work/s_$kind.json
  cp "$base" "$db"; chmod 0666 "$db"
  extra=()
  if [ "$kind" = foreign-pointer ]; then
    rm -f "$work/donor.fdb"; "$fbdamage" create "$work/donor.fdb" >/dev/null; chmod 0666 "$work/donor.fdb"
    extra=(--donor "$work/donor.fdb")
  fi
  "$fbdamage" "$kind" "$db" 1 --relation 128 --seed 5 "${extra[@]}" >/dev/null
  rm -f "$new" "$json"
  start=$(seconds_now)
  status=0
  timeout "$limit" runuser -u firebird -- env FIREBIRD="$FIREBIRD" ISC_USER="$ISC_USER" ISC_PASSWORD="$ISC_PASSWORD" \
    "$build/cli/tovanel-cli" rescue --yes -o "$new" --report "$json" "$db" >"$work/s_$kind.log" 2>&1 || status=$?
  took=$(elapsed_since "$start")
  rows=$(python3 - "$json" <<'PY' 2>/dev/null || echo -
import json, sys
report = json.load(open(sys.argv[1]))
print(", ".join("%s %d" % (t["name"], t["rows_saved"]) for t in report["tables"]) or "-")
PY
)
  printf '%-16s exit %3s %8s s  %s\n' "$kind" "$status" "$took" "$rows"
  rm -f "$db" "$new" "$work"/s_"$kind"_new_COPIA_*.tmp
done
