-- A shop's database as it lives for years: three loads with the tables altered between them, so
-- old rows keep the formats they were written in; the first deletions are swept away afterwards.
-- fb4files.sh creates the database (default character set WIN1252) and fills in @BIG_BLOB@.
set sql dialect 3;
connect '/work/@NAME@.fdb' user SYSDBA;
set autoddl on;

create table CLIENTES (
  ID integer not null primary key,
  NOME varchar(60),
  CIDADE varchar(40),
  SALDO numeric(9,2),
  NASCIMENTO date,
  ATIVO boolean
);

create table PEDIDOS (
  ID bigint not null primary key,
  CLIENTE_ID integer,
  DESCRICAO varchar(120) character set UTF8,
  VALOR decfloat(16),
  CRIADO timestamp with time zone,
  CODIGO binary(16)
);

create table PRODUTOS (
  ID integer not null primary key,
  NOME char(20),
  REFERENCIA varchar(16) character set NONE,
  PRECO numeric(15,2),
  ESTOQUE smallint
);

create table MEDIDAS (
  ID integer not null primary key,
  S smallint, I integer, B bigint, H int128,
  N41 numeric(4,1), N93 numeric(9,3), N184 numeric(18,4), N386 numeric(38,6), D348 decimal(34,8),
  F float, DP double precision, DF16 decfloat(16), DF34 decfloat(34),
  DT date, TM time, TS timestamp, TMZ time with time zone, TSZ timestamp with time zone,
  BO boolean, BIN binary(8), VB varbinary(20),
  TX char(12), TU varchar(30) character set UTF8, TN varchar(20) character set NONE,
  BT blob sub_type text character set UTF8
);

-- Rows longer than a small page: stored in fragments over several pages.
create table LONGAS (ID integer not null primary key, TEXTO varchar(8000) character set UTF8,
  MAIS varchar(8000) character set UTF8, VALOR decfloat(34));

create table VAZIA (ID integer not null primary key, NOME varchar(10));
create table APAGADA (ID integer not null primary key, NOTA varchar(40));
commit;

set term ^ ;

-- Load 1.
execute block as
  declare i integer = 1;
begin
  while (i <= 1200) do
  begin
    insert into CLIENTES values (:i,
      decode(mod(:i, 8), 0, 'João', 1, 'Conceição', 2, 'Estêvão', 3, 'Inês', 4, 'Zoë Müller',
                         5, 'Françoise', 6, 'Ångström', 'José') || ' ' || :i,
      decode(mod(:i, 5), 0, 'São Paulo', 1, 'Goiânia', 2, 'Lisboa', 3, 'Viçosa', 'Belém'),
      (mod(:i * 7919, 2000000) - 1000000) / 100.0,
      dateadd(mod(:i * 37, 30000) day to date '1930-01-01'),
      decode(mod(:i, 3), 0, false, 1, true, null));
    i = i + 1;
  end
  i = 1;
  while (i <= 1500) do
  begin
    insert into PEDIDOS values (:i, mod(:i * 13, 1200) + 1,
      decode(mod(:i, 6), 0, 'Pedido nº ', 1, 'Ελληνικά ', 2, '日本語の注文 ', 3, 'Entrega ☕ ',
                         4, 'Заказ ', 'Nota 😀 ') || :i,
      cast((:i * 1234567) / 1000.0 as decfloat(16)),
      dateadd(:i * 7 minute to timestamp '2021-03-28 00:30:00 Europe/Lisbon'),
      crypt_hash(cast(:i as varchar(12)) using md5));
    i = i + 1;
  end
  i = 1;
  while (i <= 500) do
  begin
    insert into PRODUTOS values (:i, 'Peça ' || :i || ' ç',
      'REF-' || lpad(:i, 6, '0'), (:i * 311) / 100.0, mod(:i * 17, 32000) - 100);
    i = i + 1;
  end
  i = 1;
  while (i <= 60) do
  begin
    insert into APAGADA values (:i, 'some ' || :i);
    i = i + 1;
  end
end^
commit^

execute block as
  declare i integer = 1;
  declare k integer;
  declare t varchar(8000) character set UTF8;
begin
  while (i <= 40) do
  begin
    t = 'Texto longo ' || i || ', ação: ';
    k = 0;
    while (k < 20 + mod(i, 5) * 25) do
    begin
      t = t || lower(hex_encode(crypt_hash(cast(i * 1000 + k as varchar(12)) using sha256)));
      k = k + 1;
    end
    insert into LONGAS values (:i, :t, iif(mod(:i, 2) = 0, reverse(:t), null), cast(:i as decfloat(34)) / 3);
    i = i + 1;
  end
end^
commit^

-- Values at the edges of every type, and one row of nulls.
insert into MEDIDAS values (1, -32768, -2147483648, -9223372036854775808,
  -170141183460469231731687303715884105728,
  -999.9, -999999.999, -99999999999999.9999, -99999999999999999999999999999999.999999,
  -99999999999999999999999999.99999999,
  -3.4e38, -1.7976931348623157e308, cast('-9.999999999999999E+384' as decfloat(16)),
  cast('-9.999999999999999999999999999999999E+6144' as decfloat(34)),
  date '0001-01-01', time '00:00:00.0000', timestamp '0001-01-01 00:00:00.0000',
  time '00:00:00.0000 +14:00', timestamp '0001-01-01 00:00:00.0000 UTC',
  false, x'0000000000000000', x'', '            ', '', '', '')^
insert into MEDIDAS values (2, 32767, 2147483647, 9223372036854775807,
  170141183460469231731687303715884105727,
  999.9, 999999.999, 99999999999999.9999, 99999999999999999999999999999999.999999,
  99999999999999999999999999.99999999,
  3.4e38, 1.7976931348623157e308, cast('9.999999999999999E+384' as decfloat(16)),
  cast('9.999999999999999999999999999999999E+6144' as decfloat(34)),
  date '9999-12-31', time '23:59:59.9999', timestamp '9999-12-31 23:59:59.9999',
  time '23:59:59.9999 -14:00', timestamp '9999-12-31 23:59:59.9999 UTC',
  true, x'FFFFFFFFFFFFFFFF', x'00FF7F80', 'àéîõü ÀÉÎÕÜ', 'ĀŁŒ € 𝄞', 'ascii only', 'Açúcar')^
insert into MEDIDAS (ID) values (3)^
insert into MEDIDAS values (4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0e0, cast('-0' as decfloat(16)), cast('-0.000' as decfloat(34)),
  date '1858-11-17', time '12:00:00', timestamp '1858-11-17 00:00:00',
  time '10:11:12.3456 America/Sao_Paulo', timestamp '2024-02-29 23:59:59.9999 Asia/Kolkata',
  false, x'0102030405060708', x'DEADBEEF', 'a	tab', 'back\slash', 'line
break', 'two
lines')^
insert into MEDIDAS (ID, DF16, DF34, F, DP) values (5, cast('NaN' as decfloat(16)), cast('-Infinity' as decfloat(34)), 1.17549435e-38, 4.9e-324)^
insert into MEDIDAS (ID, DF16, DF34, TSZ, TMZ) values (6, cast('Infinity' as decfloat(16)), cast('sNaN' as decfloat(34)),
  timestamp '2021-10-31 01:30:00 Europe/Lisbon', time '01:30:00 -03:00')^

execute block as
  declare i integer = 7;
begin
  while (i <= 250) do
  begin
    insert into MEDIDAS values (:i, mod(:i * 97, 65536) - 32768, :i * 8191 - 1000000,
      cast(:i as bigint) * 36028797018963, cast(:i as int128) * 1000000000000000000000000000,
      mod(:i, 9999) / 10.0, :i * 1.001, :i * 12345.6789, cast(:i as int128) * 1234567890123.456789,
      :i * 3.14159265,
      :i / 7.0e0, :i / 3.0e0, cast(:i as decfloat(16)) / 7, cast(:i as decfloat(34)) / 7,
      dateadd(:i * 13 day to date '1999-12-31'), dateadd(:i * 61 second to time '00:00:00'),
      dateadd(:i * 3607 second to timestamp '2000-02-28 12:00:00'),
      dateadd(:i minute to cast('08:00:00 ' || decode(mod(:i, 4), 0, '+05:30', 1, '-03:00', 2, 'UTC', 'Europe/Lisbon')
        as time with time zone)),
      dateadd(:i * 3 hour to cast('2021-03-27 12:00:00 ' || decode(mod(:i, 3), 0, 'America/Sao_Paulo', 1, 'Europe/Lisbon', '-02:30')
        as timestamp with time zone)),
      mod(:i, 2) = 0, left(crypt_hash(cast(:i as varchar(10)) using sha1), 8),
      iif(mod(:i, 5) = 0, null, left(crypt_hash(cast(:i as varchar(10)) using sha256), mod(:i, 20))),
      'Ação ' || :i, 'Ünïcödé ' || :i || ' 数据', 'plain ' || :i,
      iif(mod(:i, 10) = 0, null, 'Nota ' || :i || ' – observação'));
    i = i + 1;
  end
end^
commit^

set term ; ^

-- Format 2 of CLIENTES and PEDIDOS.
alter table CLIENTES add EMAIL varchar(80) character set UTF8;
alter table CLIENTES add OBS blob sub_type text;
alter table CLIENTES alter NOME type varchar(100);
alter table CLIENTES alter SALDO type numeric(18,2);
alter table PEDIDOS add TOTAL decfloat(34);
alter table PEDIDOS add HORA time with time zone;
alter table PEDIDOS add HASH varbinary(32);
alter table PEDIDOS add GRANDE int128;
alter table PEDIDOS add ANEXO blob sub_type binary;
alter table PEDIDOS alter DESCRICAO type varchar(200) character set UTF8;
commit;

set term ^ ;

-- Load 2: long notes and attachments that need pages of their own.
execute block as
  declare i integer = 1201;
  declare obs blob sub_type text;
  declare chunk varchar(8000) character set octets;
  declare anexo blob sub_type binary;
  declare k integer;
  declare size integer;
begin
  while (i <= 2000) do
  begin
    obs = null;
    if (mod(i, 4) = 0) then
      obs = 'Observação do cliente ' || i || ': paga em dia.';
    if (mod(i, 50) = 0) then
    begin
      obs = '';
      k = 0;
      while (k < 300 + mod(i, 7) * 100) do
      begin
        obs = blob_append(obs, 'Linha ' || k || ' do histórico do cliente ' || i || ' — ações, situação, endereço.' || ascii_char(10));
        k = k + 1;
      end
    end
    insert into CLIENTES (ID, NOME, CIDADE, SALDO, NASCIMENTO, ATIVO, EMAIL, OBS) values (:i,
      decode(mod(:i, 6), 0, 'Maria da Conceição', 1, 'Antônio Gonçalves', 2, 'Lúcia Araújo',
                         3, 'Sérgio Ñúñez', 4, 'Æsa Øster', 'Jürgen Groß') || ' ' || :i,
      decode(mod(:i, 4), 0, 'Florianópolis', 1, 'Maceió', 2, 'Porto', 'Évora'),
      cast(:i as bigint) * 1234567891 / 100.0,
      dateadd(mod(:i * 53, 25000) day to date '1940-06-15'),
      mod(:i, 2) = 1,
      'cliente' || :i || '@exemplo.com.br', :obs);
    i = i + 1;
  end

  i = 1501;
  while (i <= 2500) do
  begin
    anexo = null;
    if (mod(i, 100) = 0) then
    begin
      size = 1000 + mod(i * 7919, 60000);
      if (i = 2000) then size = @BIG_BLOB@;
      k = 0;
      chunk = '';
      while (k < 250) do
      begin
        chunk = chunk || crypt_hash(cast(i * 1000 + k as varchar(20)) using sha256);
        k = k + 1;
      end
      anexo = '';
      k = 0;
      while (octet_length(anexo) + 8000 <= size) do
      begin
        anexo = blob_append(anexo, chunk);
        k = k + 1;
      end
      anexo = blob_append(anexo, left(chunk, size - octet_length(anexo)));
    end
    insert into PEDIDOS (ID, CLIENTE_ID, DESCRICAO, VALOR, CRIADO, CODIGO, TOTAL, HORA, HASH, GRANDE, ANEXO)
      values (:i, mod(:i * 17, 2000) + 1,
      decode(mod(:i, 5), 0, 'Pedido nº ', 1, 'Ελληνικά ', 2, '中文订单 ', 3, 'Entrega ☕ ', 'Nota 😀 ')
        || :i || ' ' || lpad('', mod(:i, 60), 'á'),
      cast(:i as decfloat(16)) / 3,
      dateadd(:i * 11 minute to timestamp '2022-10-30 00:00:00 America/Sao_Paulo'),
      crypt_hash(cast(:i as varchar(12)) using md5),
      cast(:i as decfloat(34)) / 7 * cast('1E+100' as decfloat(34)),
      dateadd(:i second to cast('09:00:00 ' || decode(mod(:i, 3), 0, 'Europe/Lisbon', 1, '+01:00', '-09:30')
        as time with time zone)),
      left(crypt_hash(cast(:i as varchar(12)) using sha256), mod(:i, 33)),
      cast(:i as int128) * -99999999999999999999999999999,
      :anexo);
    i = i + 1;
  end
end^
commit^

set term ; ^

-- Format 3.
alter table CLIENTES drop CIDADE;
alter table CLIENTES add CATEGORIA char(3) default 'STD' not null;
alter table CLIENTES add PONTOS int128;
alter table PEDIDOS drop CODIGO;
alter table PRODUTOS alter NOME type char(30);
commit;

set term ^ ;

-- Load 3.
execute block as
  declare i integer = 2001;
begin
  while (i <= 2600) do
  begin
    insert into CLIENTES (ID, NOME, SALDO, NASCIMENTO, ATIVO, EMAIL, OBS, CATEGORIA, PONTOS) values (:i,
      'Cliente ' || decode(mod(:i, 3), 0, 'Três', 1, 'Açores', 'Coração') || ' ' || :i,
      -cast(:i as bigint) * 98765 / 100.0, dateadd(:i day to date '1970-01-01'), null,
      iif(mod(:i, 3) = 0, null, 'c' || :i || '@correio.pt'),
      iif(mod(:i, 5) = 0, 'Nova observação ' || :i, null),
      decode(mod(:i, 3), 0, 'VIP', 1, 'STD', 'NOV'), cast(:i as int128) * 1000000000000000000000);
    i = i + 1;
  end
  i = 2501;
  while (i <= 3000) do
  begin
    insert into PEDIDOS (ID, CLIENTE_ID, DESCRICAO, VALOR, CRIADO, TOTAL, HORA, HASH, GRANDE)
      values (:i, mod(:i, 2600) + 1, 'Último lote ' || :i,
      cast(:i as decfloat(16)) * 1.25, dateadd(:i hour to timestamp '2023-01-01 00:00:00 UTC'),
      cast(:i as decfloat(34)) / 9, time '18:30:00 Asia/Tokyo', x'CAFE', cast(:i as int128));
    i = i + 1;
  end
  i = 501;
  while (i <= 700) do
  begin
    insert into PRODUTOS values (:i, 'Produto número ' || :i, 'R' || :i, :i / 4.0, :i);
    i = i + 1;
  end
end^
commit^

set term ; ^

-- Updates over rows of every format, some twice, and the first deletions (swept afterwards).
update CLIENTES set SALDO = SALDO + 10, NOME = NOME || ' Júnior' where mod(ID, 7) = 0;
update PEDIDOS set TOTAL = coalesce(TOTAL, 1) * 2, DESCRICAO = DESCRICAO || ' (revisto)' where mod(ID, 5) = 0;
update PRODUTOS set ESTOQUE = ESTOQUE - 1 where mod(ID, 3) = 0;
update LONGAS set VALOR = VALOR * 2 where mod(ID, 3) = 0;
commit;
update CLIENTES set EMAIL = 'novo' || ID || '@exemplo.pt' where mod(ID, 14) = 0;
update MEDIDAS set TU = 'atualizado ' || ID, BO = not BO where mod(ID, 9) = 0;
delete from CLIENTES where mod(ID, 11) = 0;
delete from PEDIDOS where ID between 100 and 199;
delete from APAGADA where ID <= 30;
commit;
-- The shop's own definitions: a rescue from the pages alone cannot declare them, only hand on
-- their sources.
create exception E_ESTOQUE 'Estoque abaixo do mínimo';
create view V_CLIENTES_ATIVOS (ID, NOME, CATEGORIA) as
  select ID, NOME, CATEGORIA from CLIENTES where ATIVO /* só os ativos */;
set term ^ ;
create procedure P_PEDIDOS_DO_CLIENTE (CLIENTE integer, DESDE timestamp with time zone = null)
returns (QUANTOS integer, TOTAL decfloat(34))
as
begin
  -- os pedidos do cliente, contados e somados
  select count(*), sum(VALOR) from PEDIDOS
    where CLIENTE_ID = :CLIENTE and (:DESDE is null or CRIADO >= :DESDE)
    into :QUANTOS, :TOTAL;
  suspend;
end^
create trigger T_PRODUTOS_ESTOQUE for PRODUTOS active before insert or update position 2
as
begin
  if (new.ESTOQUE < -100) then exception E_ESTOQUE;
end^
set term ; ^
commit;

-- A change that was never committed.
insert into PRODUTOS values (9001, 'desfeito', 'X', 1, 1);
rollback;
