#!/usr/bin/env bash
# Benchmark 24: what a file's version costs. inspect and rescue of a large Firebird 4 file (on-disk
# structure 13.0, read from its own pages: the server here cannot open it) against the same for its
# twin of structure 12.0 holding the same rows (bench/make-fb4-twins.sh), both on the same route:
# a copy of the twin labelled ODS 12.1 (a minor no Firebird 3 server opens, read by Firebird 3's
# layout), so that its rescue too reads the definitions and every table from the pages. (Garbage
# over the header no longer does: the copy's header is mended and the server reads it.) The twin's
# own rescue (the server's backup and restore) is timed beside them. Each figure is the median of RUNS runs, with the process's peak memory.
#
#   bench/fb4-vs-twin.sh [SIZE_MB [RUNS]]      (defaults 1100, 3)
#
# TOVANEL_BENCH_BUILD names the build whose tovanel-cli and fbdamage are measured (default build-bench).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size_mb=${1:-1100}
runs=${2:-3}
cli=${TOVANEL_BENCH_CLI:-$build/cli/tovanel-cli}
bench_server_start >/dev/null
trap bench_server_stop EXIT

twins=$work/twins-${size_mb}mb
[ -f "$twins/twin-fb4.fdb" ] && [ -f "$twins/twin-fb3.fdb" ] || "$here/bench/make-fb4-twins.sh" "$twins" "$size_mb"
fb4=$twins/twin-fb4.fdb
fb3=$twins/twin-fb3.fdb
fb3_pages=$twins/twin-fb3-as-12.1.fdb
if [ ! -f "$fb3_pages" ]; then
  server_copy "$fb3" "$fb3_pages"
  "$build/tests/server/fbdamage" ods "$fb3_pages" 12 1 >/dev/null
fi
chmod 0666 "$fb4" "$fb3"
machine_line
echo "program: $cli"
for file in "$fb4" "$fb3" "$fb3_pages"; do echo "file: $file, $(stat -c %s "$file") bytes"; done

new=$work/fb4-twin-new.fdb

# Runs "$@" RUNS times (the new database of a rescue removed before each); prints each run with its
# exit status and the median, with the peak memory of each.
timed() {
  local label=$1
  shift
  local times=() took user sys rss status
  for ((run = 1; run <= runs; run++)); do
    local start
    rm -f "$new"
    start=$(seconds_now)
    status=0
    /usr/bin/time -f '%U %S %M' -o "$work/fb4-twin-time.txt" "$@" >"$work/fb4-twin.log" 2>&1 || status=$?
    took=$(elapsed_since "$start")
    times+=("$took")
    # A command that failed has time's own line before the figures.
    read -r user sys rss < <(tail -n 1 "$work/fb4-twin-time.txt")
    echo "  $label run $run: ${took} s, exit $status (user ${user} s, system ${sys} s, peak $((rss / 1024)) MiB), load $(load_now)"
  done
  echo "$label: median of $runs: $(median "${times[@]}") s"
}

wait_for_quiet 300 1.0
timed "inspect ODS 13.0 (Firebird 4)" "$cli" inspect "$fb4"
timed "inspect ODS 12.0 twin" "$cli" inspect "$fb3"
timed "rescue ODS 13.0 (Firebird 4), from its pages" "$cli" rescue --yes -o "$new" "$fb4"
grep -E '^(Tabela|    registros (nas páginas|recuperados))' "$work/fb4-twin.log" || true
timed "rescue ODS 12.0 twin labelled 12.1: from its pages" "$cli" rescue --yes -o "$new" "$fb3_pages"
grep -E '^(Tabela|    registros (nas páginas|recuperados))' "$work/fb4-twin.log" || true
timed "rescue ODS 12.0 twin, sound: the server's backup and restore" "$cli" rescue --yes -o "$new" "$fb3"
