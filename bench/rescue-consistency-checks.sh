#!/usr/bin/env bash
# Benchmark: the server's consistency checks one rescue provokes, per kind of damage of the rescue's
# server tests (the same checkable database, the same fbdamage calls), and on a 20,000-row table with
# garbage over the records of a tenth of its data pages. Counted twice: from the server's log (the
# "internal Firebird consistency check" entries the run appended) and from the rescue's JSON report
# (`server_consistency_checks`, what its own calls met; absent before the report had it). Also the
# rows saved, the exit status and the time. The instance is not restarted between runs.
#
#   bench/rescue-consistency-checks.sh            (TOVANEL_BENCH_BUILD: the build whose tovanel-cli
#                                                  and fbdamage are used; default build-bench)
set -euo pipefail
export TOVANEL_BENCH_INSTANCE=${TOVANEL_BENCH_INSTANCE:-checks}
export TOVANEL_BENCH_PORT=${TOVANEL_BENCH_PORT:-3075}
source "$(dirname "$0")/lib.sh"
bench_server_start >/dev/null
[ -n "${TOVANEL_BENCH_KEEP_SERVER:-}" ] || trap bench_server_stop EXIT
chown firebird:firebird "$work" 2>/dev/null || true
log=${TOVANEL_FB_ROOT:-/tmp/tovanel-fb}/$TOVANEL_FB_INSTANCE/log/firebird3.0.log
fbdamage=$build/tests/server/fbdamage
cli=$build/cli/tovanel-cli

# The rescue server tests' checkable database (RescueFixture.h).
checkable() {
  rm -f "$1"
  isql-fb -q -b <<SQL
create database 'localhost:$1' page_size 4096 default character set utf8;
create table clientes (id integer not null primary key, nome varchar(60) not null, valor numeric(12,2), nota varchar(100));
create index ix_clientes_nome on clientes (nome);
create table docs (id integer not null primary key, texto blob sub_type 1);
create table produtos (codigo varchar(20) not null primary key, descricao varchar(80));
create table config (chave integer not null primary key, valor varchar(40) character set win1252);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 3000) do begin
    insert into clientes values (:i, 'Cliente ' || :i, :i * 1.25, rpad('nota ' || :i, 80, '.'));
    if (i < 300) then insert into docs values (:i, rpad('', 3000 + mod(:i, 5) * 1000, 'doc ' || :i || ' '));
    if (i < 800) then insert into produtos values ('P' || lpad(:i, 6, '0'), 'Produto P' || lpad(:i, 6, '0'));
    if (i < 10) then insert into config values (:i, 'Configuração ' || :i);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
  chmod 0666 "$1"
}

twenty_thousand() {
  rm -f "$1"
  isql-fb -q -b <<SQL
create database 'localhost:$1' page_size 4096 default character set utf8;
create table t (id integer not null primary key, nome varchar(60), nota varchar(100));
commit;
set term ^;
execute block as declare i integer = 0; begin while (i < 20000) do begin
  insert into t values (:i, 'Cliente ' || :i, rpad('nota ' || :i, 80, '.')); i = i + 1; end end^
set term ;^
commit;
SQL
  chmod 0666 "$1"
}

# Garbage over the data of two blob pages (header kept), as the tests' GarbleBlobPages.
blob_pages() {
  python3 - "$1" <<'PY'
import random, struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
size = struct.unpack_from('<H', data, 16)[0]
blobs = [p for p in range(len(data) // size) if data[p * size] == 8]
rnd = random.Random(11)
for i in range(2):
    p = blobs[(2 * i + 1) * len(blobs) // 4]
    for at in range(p * size + 32, (p + 1) * size):
        data[at] = rnd.randrange(1, 256)
open(sys.argv[1], 'r+b').write(data)
PY
}

damage() {
  local kind=$1 file=$2
  case $kind in
    records) "$fbdamage" records "$file" 2 --relation 128 --seed 7 ;;
    count) "$fbdamage" count "$file" 2 --relation 128 --seed 3 ;;
    zero_page) "$fbdamage" zero "$file" 1 --relation 128 --seed 5 ;;
    btree) "$fbdamage" btree "$file" 2 --relation 128 --seed 9 ;;
    blob_pages) blob_pages "$file" ;;
    only_data_page) "$fbdamage" records "$file" 1 --relation 131 --seed 11 ;;
    several_at_once) "$fbdamage" records "$file" 2 --relation 128 --seed 7
                     "$fbdamage" btree "$file" 2 --relation 128 --seed 9; blob_pages "$file" ;;
    system_index) "$fbdamage" system-btree "$file" 1 --seed 1 ;;
    system_index_and_records) "$fbdamage" system-btree "$file" 1 --seed 1
                              "$fbdamage" records "$file" 2 --relation 128 --seed 7 ;;
    truncated) truncate -s $(( $(stat -c %s "$file") - 8 * 4096 )) "$file" ;;
    tenth_of_20000) local pages
                    pages=$("$fbdamage" list "$file" | grep -c ' data relation 128 ')
                    "$fbdamage" records "$file" $(( pages / 10 )) --relation 128 --seed 13 ;;
  esac >/dev/null
}

echo "$(machine_line)"
echo "build: $build (source $(git -C "$build/.." rev-parse --short HEAD 2>/dev/null || echo '?'))"
base=$work/checkable.fdb
big=$work/twenty.fdb
checkable "$base"
twenty_thousand "$big"
printf '%-26s %5s %8s %10s %10s  %s\n' kind exit seconds log_checks own_checks "rows saved (tables read row by row or from pages)"
for kind in records count zero_page btree blob_pages only_data_page several_at_once system_index \
            system_index_and_records truncated tenth_of_20000; do
  db=$work/c_$kind.fdb new=$work/c_${kind}_new.fdb json=$work/c_$kind.json
  if [ "$kind" = tenth_of_20000 ]; then cp "$big" "$db"; else cp "$base" "$db"; fi
  chmod 0666 "$db"
  damage "$kind" "$db"
  rm -f "$new" "$json"
  before=$(wc -l < "$log")
  start=$(seconds_now)
  status=0
  runuser -u firebird -- env FIREBIRD="$FIREBIRD" ISC_USER="$ISC_USER" ISC_PASSWORD="$ISC_PASSWORD" \
    "$cli" rescue --yes -o "$new" --report "$json" "$db" >"$work/c_$kind.log" 2>&1 || status=$?
  took=$(elapsed_since "$start")
  checks=$(tail -n +$((before + 1)) "$log" | grep -c "internal Firebird consistency check" || true)
  own=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r.get("server_consistency_checks","-"))' "$json" 2>/dev/null || echo -)
  rows=$(python3 - "$json" <<'PY' 2>/dev/null || echo -
import json, sys
report = json.load(open(sys.argv[1]))
print(", ".join("%s %d%s" % (t["name"], t["rows_saved"], " (pages)" if t["carried_by"] == "pages" else "")
                for t in report["tables"] if t["carried_by"] in ("pump", "pages")) or "-")
PY
)
  printf '%-26s %5s %8s %10s %10s  %s\n' "$kind" "$status" "$took" "$checks" "$own" "$rows"
  rm -f "$db" "$new"
done
