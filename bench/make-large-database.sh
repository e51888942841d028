#!/usr/bin/env bash
# Makes a large healthy benchmark database whose bulk is blobs, the shape of a production file
# measured in the field (2.7 GB: 600,000 rows, 60,000 blobs): CLIENTES and PEDIDOS as in
# make-database.sh, 300,000 rows each, and ANEXOS with one blob of about SIZE/60,000 bytes per
# row (blobs are stored as written, so each holds text that differs from row to row).
#
#   bench/make-large-database.sh PATH [SIZE_MB [BLOBS]]     (defaults 2700, 60000)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
path=${1:?usage: make-large-database.sh PATH [SIZE_MB [BLOBS]]}
size_mb=${2:-2700}
blobs=${3:-60000}
rows=300000
chunk=${TOVANEL_BENCH_CHUNK:-20000}
blob_chunk=2000
bench_server_start >/dev/null

# Bytes per blob so that the blobs make up the size less what the rows take (about 90 MB).
blob_bytes=$(( (size_mb - 90) * 1024 * 1024 / blobs ))
[ "$blob_bytes" -gt 100 ] || { echo "size too small for $blobs blobs" >&2; exit 2; }

rm -f "$path"
isql-fb -q -b <<SQL
set sql dialect 3;
create database 'localhost:$path' page_size 4096 default character set utf8;
create table clientes (id integer not null primary key, nome varchar(60), cidade varchar(40),
  email varchar(80), documento char(36));
create table pedidos (id integer not null primary key, cliente integer not null,
  valor numeric(12,2), emitido timestamp, obs varchar(200));
create index ix_pedidos_cliente on pedidos (cliente);
create table anexos (id integer not null primary key, pedido integer not null, nome varchar(60),
  conteudo blob sub_type text character set octets);
commit;
SQL

for ((filled = 0; filled < rows; filled += chunk)); do
  isql-fb -q -b "localhost:$path" <<SQL
set term ^;
execute block as
  declare i integer = $filled;
  declare n integer = $((filled + chunk));
begin
  while (i < n) do begin
    insert into clientes values (:i, 'Cliente ' || uuid_to_char(gen_uuid()),
      'Cidade ' || mod(:i, 397), lower(uuid_to_char(gen_uuid())) || '@exemplo.com.br',
      uuid_to_char(gen_uuid()));
    insert into pedidos values (:i, mod(:i * 7, :n), mod(:i * 13, 100000) / 100.0,
      dateadd(mod(:i, 86400) second to timestamp '2020-01-01 00:00:00'),
      uuid_to_char(gen_uuid()) || ' ' || uuid_to_char(gen_uuid()) || ' ' || :i);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
done

# A blob is built from pieces of at most 32,000 bytes, each starting with its own uuid.
for ((filled = 0; filled < blobs; filled += blob_chunk)); do
  isql-fb -q -b "localhost:$path" <<SQL
set term ^;
execute block as
  declare i integer = $filled;
  declare n integer = $((filled + blob_chunk));
  declare b blob sub_type text character set octets;
  declare left_ integer;
  declare piece integer;
begin
  while (i < n) do begin
    b = '';
    left_ = $blob_bytes;
    while (left_ > 0) do begin
      piece = minvalue(left_, 32000);
      b = b || rpad(cast(uuid_to_char(gen_uuid()) as varchar(36) character set octets), piece,
                    cast(' ' || :i || ' ' as varchar(20) character set octets));
      left_ = left_ - piece;
    end
    insert into anexos values (:i, mod(:i * 5, $rows), 'anexo ' || :i, :b);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
done
echo "made $path: $(stat -c %s "$path") bytes, $rows rows in CLIENTES and PEDIDOS, $blobs blobs of $blob_bytes bytes in ANEXOS"
