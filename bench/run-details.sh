#!/usr/bin/env bash
# The time to list a validation's details, from the log file's tail and through the service, with
# the bench instance's server log filled to about LOG_MB by repeating a real log's lines (the
# repeated entries keep their older times). A small damaged sample database is validated once.
#
#   bench/run-details.sh [LOG_MB [RUNS [REAL_LOG]]]      (defaults 200, 5, the log as it is)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
log_mb=${1:-200}
runs=${2:-5}
real_log=${3:-}
bench_server_start >/dev/null
db=$work/run-details.fdb
rm -f "$db"
"$build/tests/server/fbdamage" create "$db" --user "$ISC_USER" --password "$ISC_PASSWORD" >/dev/null
"$build/tests/server/fbdamage" records "$db" 2 --seed 11
fill_server_log "$log_mb" "$real_log"
echo "server log: $(server_log_file), $(stat -c %s "$(server_log_file)") bytes; load $(load_now)"
"$build/bench/bench_run_details" "$db" "$runs"
echo "load after: $(load_now)"
rm -f "$db"
