# Shared by the benchmark scripts (sourced, not run). Uses a private Firebird instance of its
# own ("bench", port 3067) from tests/server/fbserver.sh, so test runs on the shared instance and
# these measurements never disturb each other. The machine's own server is never touched.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVANEL_BENCH_BUILD:-$here/build-bench}
fbserver=$here/tests/server/fbserver.sh

export TOVANEL_FB_INSTANCE=${TOVANEL_BENCH_INSTANCE:-bench}
export TOVANEL_FB_PORT=${TOVANEL_BENCH_PORT:-3067}
export TOVANEL_FB_PASSWORD=${TOVANEL_FB_PASSWORD:-ravenpike}
# Every client here (tovanel-cli, gfix, gbak, isql-fb, the bench programs) takes these.
export ISC_USER=SYSDBA
export ISC_PASSWORD=$TOVANEL_FB_PASSWORD
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_server_start() {
  "$fbserver" start
  local line
  while IFS= read -r line; do
    export "${line?}"
  done < <("$fbserver" env)
  # Databases and backups live here; the server's account must be able to write it.
  work=$TOVANEL_FB_SCRATCH/bench
  mkdir -p "$work"
  chmod 0777 "$work"
}

bench_server_restart() { "$fbserver" restart; }
bench_server_stop() { "$fbserver" stop; }

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

# Waits (at most $1 seconds, default 600) until the one-minute load falls under $2 (default 0.7),
# then prints the load it found. Other work on the machine may keep it high: the figures then
# carry the load they were measured under.
wait_for_quiet() {
  local limit=${1:-600} threshold=${2:-0.7} waited=0
  while awk -v t="$threshold" '{ exit !($1 >= t) }' /proc/loadavg && [ "$waited" -lt "$limit" ]; do
    sleep 10
    waited=$((waited + 10))
  done
  echo "load average (1, 5, 15 min): $(load_now) after waiting ${waited} s"
}

seconds_now() { date +%s.%N; }
elapsed_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'; }

# Median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2];
    else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A copy of a database that the server's account may read and write.
server_copy() {
  cp --sparse=never "$1" "$2"
  chmod 0666 "$2"
}

# The rows of the benchmark database's tables, "CLIENTES n PEDIDOS n ITENS n" (ANEXOS for the
# database of blobs, TOVANEL_BENCH_SHAPE=blobs).
row_counts() {
  local third=itens
  [ "${TOVANEL_BENCH_SHAPE:-rows}" = blobs ] && third=anexos
  isql-fb -q "localhost:$1" <<SQL | awk 'NF == 2 { printf "%s%s %s", sep, $1, $2; sep = " " } END { print "" }'
set list on;
select (select count(*) from clientes) as clientes, (select count(*) from pedidos) as pedidos,
       (select count(*) from $third) as $third from rdb\$database;
SQL
}

machine_line() {
  echo "machine: $(nproc) cores, $(awk '/model name/ { $1 = $2 = $3 = ""; print; exit }' /proc/cpuinfo | sed 's/^ *//'),"\
    "$(free -m | awk '/Mem:/ { print $2 " MiB" }'), $(. /etc/os-release && echo "$PRETTY_NAME"), $(date -u '+%Y-%m-%d %H:%M UTC')"
}

# The file the bench instance's server writes its log into: its own log directory, which covers
# the system's in the server's mount namespace when the scripts run as root; else the system's.
server_log_file() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "$TOVANEL_FB_ROOT/$TOVANEL_FB_INSTANCE/log/firebird3.0.log"
  else
    echo /var/log/firebird/firebird3.0.log
  fi
}

# Fills the server's log to about $1 MB (at most the real log's size more) with the lines of a real log ($2,
# default the log as it is), repeated whole, in front of what the log holds; the server is
# stopped meanwhile. The repeated entries keep their times, all older than the runs that follow.
fill_server_log() {
  local target=$(($1 * 1024 * 1024)) source=${2:-} log chunk
  log=$(server_log_file)
  [ "$(id -u)" -eq 0 ] || { echo "fill_server_log: needs the instance's own log directory (root)" >&2; return 1; }
  # What the log holds already counts.
  target=$((target - $(stat -c %s "$log" 2>/dev/null || echo 0)))
  [ "$target" -gt 0 ] || return 0
  bench_server_stop
  chunk=$work/log-chunk.txt
  cat "${source:-$log}" >"$chunk"
  [ -s "$chunk" ] || { echo "fill_server_log: the real log is empty" >&2; return 1; }
  while [ "$(stat -c %s "$chunk")" -lt $((256 * 1024)) ] && [ "$(stat -c %s "$chunk")" -lt "$target" ]; do
    cat "$chunk" "$chunk" >"$chunk.2" && mv "$chunk.2" "$chunk"
  done
  while [ "$(stat -c %s "$log.new" 2>/dev/null || echo 0)" -lt "$target" ]; do cat "$chunk"; done >"$log.new"
  if [ -f "$log" ]; then cat "$log" >>"$log.new"; fi
  mv "$log.new" "$log"
  rm -f "$chunk"
  chown --reference="$(dirname "$log")" "$log"
  bench_server_start >/dev/null
}
