#!/usr/bin/env bash
# Makes a large Firebird 4 database (on-disk structure 13.0, by Debian's Firebird 4 in the root of
# tests/server/fb4chroot.sh, embedded) and its twin of on-disk structure 12.0 (by the bench's
# private Firebird 3 instance) from the same statements, so both hold the same rows: for timing
# inspect and rescue of the one against the other. Only types both versions have; the content is
# the same on every run (no random values), so the twins compare row for row.
#
#   bench/make-fb4-twins.sh DIR [SIZE_MB [PAGE_SIZE]]      (defaults 1200, 4096)
#
# Writes DIR/twin-fb4.fdb and DIR/twin-fb3.fdb and prints each one's size, row counts and a digest
# of each table's values as each server returns them (equal digests: the same rows).
# Needs root (chroot). About half of the size is rows (CLIENTES, PEDIDOS), half blobs (ANEXOS).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=${1:?usage: make-fb4-twins.sh DIR [SIZE_MB [PAGE_SIZE]]}
size_mb=${2:-1200}
page=${3:-4096}
chroot_sh=$here/tests/server/fb4chroot.sh
# Measured on 4 KB pages: a thousand rows of each table take about 0.34 MB, a 30,000-byte blob 32 KB.
rows=$((size_mb * 1000))
blobs=$((size_mb * 20))
chunk=50000
blob_chunk=1000

"$chroot_sh" ensure
bench_server_start >/dev/null
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 0777 "$dir"
rm -f "$dir/twin-fb4.fdb" "$dir/twin-fb3.fdb"

# Runs a script on one twin: "fb4" through the embedded Firebird 4, "fb3" through the instance.
on() {
  local which=$1 output
  if [ "$which" = fb4 ]; then
    output=$("$chroot_sh" run "$dir" -- isql-fb -q -b -user SYSDBA 2>&1) || { echo "$output" >&2; return 1; }
  else
    output=$(isql-fb -q -b 2>&1) || { echo "$output" >&2; return 1; }
  fi
  printf '%s' "$output"
}
path_of() { [ "$1" = fb4 ] && echo "/work/twin-fb4.fdb" || echo "localhost:$dir/twin-fb3.fdb"; }

schema() {
  cat <<SQL
create table CLIENTES (ID integer not null primary key, NOME varchar(60), CIDADE varchar(40),
  EMAIL varchar(80) character set UTF8, SALDO numeric(15,2), DESDE date, ATIVO boolean);
create table PEDIDOS (ID bigint not null primary key, CLIENTE integer not null, VALOR numeric(12,2),
  EMITIDO timestamp, PESO double precision, OBS varchar(200));
create table ANEXOS (ID integer not null primary key, PEDIDO bigint not null, NOME varchar(60),
  CONTEUDO blob sub_type binary);
commit;
SQL
}

rows_block() {
  local from=$1 to=$2
  cat <<SQL
set term ^;
execute block as
  declare i integer = $from;
begin
  while (i < $to) do begin
    insert into CLIENTES values (:i, 'Cliente ' || decode(mod(:i, 4), 0, 'João', 1, 'Conceição', 2, 'Inês', 'José') || ' ' || :i,
      'Cidade ' || mod(:i, 397), 'cliente' || :i || '@exemplo.com.br', mod(:i * 7919, 1000000) / 100.0,
      dateadd(mod(:i, 20000) day to date '1970-01-01'), mod(:i, 3) > 0);
    insert into PEDIDOS values (:i, mod(:i * 7, $rows), mod(:i * 13, 100000) / 100.0,
      dateadd(mod(:i, 86400) second to timestamp '2020-01-01 00:00:00'), :i / 7.0e0,
      'Pedido ' || :i || ' entregue em ' || (mod(:i, 28) + 1) || ' de março, referência ' || (:i * 2654435761));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
}

blobs_block() {
  local from=$1 to=$2
  cat <<SQL
set term ^;
execute block as
  declare i integer = $from;
  declare piece varchar(30000) character set octets;
begin
  while (i < $to) do begin
    -- Straight from a string: a blob built by concatenation leaves its intermediate blobs' pages
    -- in the file as free pages.
    piece = rpad(cast('anexo ' || :i || ' ' as varchar(30) character set octets), 30000,
                 cast(' bloco ' || (:i * 40503) || ';' as varchar(40) character set octets));
    insert into ANEXOS values (:i, mod(:i * 5, $rows), 'anexo ' || :i || '.pdf', :piece);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
}

started=$SECONDS
for which in fb4 fb3; do
  echo "set sql dialect 3; create database '$(path_of $which)' page_size $page default character set WIN1252;" |
    on $which >/dev/null
  # Written without waiting for the disk while it is filled; forced writes again at the end.
  if [ "$which" = fb4 ]; then
    "$chroot_sh" run "$dir" -- gfix -write async -user SYSDBA /work/twin-fb4.fdb
  else
    gfix -write async "$(path_of fb3)"
  fi
  { echo "connect '$(path_of $which)';"; schema; } | on $which >/dev/null
done
for ((filled = 0; filled < rows; filled += chunk)); do
  to=$((filled + chunk > rows ? rows : filled + chunk))
  for which in fb4 fb3; do
    { echo "connect '$(path_of $which)';"; rows_block "$filled" "$to"; } | on $which >/dev/null
  done
done
for ((filled = 0; filled < blobs; filled += blob_chunk)); do
  to=$((filled + blob_chunk > blobs ? blobs : filled + blob_chunk))
  for which in fb4 fb3; do
    { echo "connect '$(path_of $which)';"; blobs_block "$filled" "$to"; } | on $which >/dev/null
  done
done
"$chroot_sh" run "$dir" -- gfix -write sync -user SYSDBA /work/twin-fb4.fdb
gfix -write sync "$(path_of fb3)"

counts='set list on; select (select count(*) from CLIENTES) as CLIENTES, (select count(*) from PEDIDOS) as PEDIDOS,
  (select count(*) from ANEXOS) as ANEXOS, (select sum(octet_length(CONTEUDO)) from ANEXOS) as BLOB_BYTES,
  (select sum(mod(hash(ID || NOME || CIDADE || EMAIL || SALDO || DESDE || ATIVO), 1000000007)) from CLIENTES) as CLIENTES_DIGEST,
  (select sum(mod(hash(ID || CLIENTE || VALOR || EMITIDO || PESO || OBS), 1000000007)) from PEDIDOS) as PEDIDOS_DIGEST,
  (select sum(mod(hash(CONTEUDO), 1000000007)) from ANEXOS) as ANEXOS_DIGEST,
  (select mon$ods_major || '"'.'"' || mon$ods_minor from mon$database) as ODS from rdb$database;'
for which in fb4 fb3; do
  echo "twin-$which.fdb: $(stat -c %s "$dir/twin-$which.fdb") bytes;" \
    $({ echo "connect '$(path_of $which)';"; echo "$counts"; } | on $which | awk 'NF == 2 { printf "%s %s; ", $1, $2 }')
done
echo "made in $((SECONDS - started)) s"
