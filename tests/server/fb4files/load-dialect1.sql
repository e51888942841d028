-- An old dialect 1 database: DATE holds a time of day too, NUMERIC(15,2) is a double precision.
-- Two loads with the tables altered between them; the first deletions are swept afterwards.
set sql dialect 1;
connect '/work/@NAME@.fdb' user SYSDBA;
set autoddl on;

create table FICHAS (
  ID integer not null primary key,
  NOME varchar(60),
  VALOR numeric(15,2),
  DATA date,
  QTD integer,
  PESO double precision,
  NOTAS blob sub_type text
);
create table MOVIMENTOS (
  ID integer not null primary key,
  FICHA_ID integer,
  HISTORICO varchar(80),
  VALOR numeric(9,2),
  QUANDO date
);
commit;

set term ^ ;
execute block as
  declare i integer = 1;
begin
  while (i <= 800) do
  begin
    insert into FICHAS values (:i,
      decode(mod(:i, 5), 0, 'Ação Social', 1, 'Pão de Açúcar', 2, 'Gráfica Irmãos', 3, 'Cooperativa Agrícola', 'Oficina Mecânica') || ' ' || :i,
      :i * 123.45, dateadd(:i * 97 minute to cast('1998-07-01 08:00:00' as date)), mod(:i * 31, 1000),
      :i / 9.0, iif(mod(:i, 6) = 0, 'Nota antiga nº ' || :i, null));
    i = i + 1;
  end
  i = 1;
  while (i <= 2000) do
  begin
    insert into MOVIMENTOS values (:i, mod(:i * 7, 800) + 1,
      decode(mod(:i, 3), 0, 'Depósito', 1, 'Retirada em espécie', 'Transferência') || ' ' || :i,
      mod(:i * 7919, 100000) / 100.0 - 500, dateadd(:i hour to cast('1999-12-31 12:00:00' as date)));
    i = i + 1;
  end
end^
commit^
set term ; ^

alter table FICHAS add CPF char(14);
alter table FICHAS drop QTD;
alter table FICHAS alter NOME type varchar(90);
alter table MOVIMENTOS add OBS varchar(200);
commit;

set term ^ ;
execute block as
  declare i integer = 801;
  declare k integer;
  declare notas blob sub_type text;
begin
  while (i <= 1400) do
  begin
    notas = null;
    if (mod(i, 40) = 0) then
    begin
      notas = '';
      k = 0;
      while (k < 200 + mod(i, 9) * 60) do
      begin
        notas = blob_append(notas, 'Lançamento ' || k || ' da ficha ' || i || ': conferência concluída.' || ascii_char(13) || ascii_char(10));
        k = k + 1;
      end
    end
    insert into FICHAS (ID, NOME, VALOR, DATA, PESO, NOTAS, CPF) values (:i, 'Ficha nova ' || :i || ' – São João',
      :i * -7.5, dateadd(:i day to cast('2001-01-01 00:00:00' as date)), :i * 1.5e-3, :notas,
      lpad(:i * 7, 3, '0') || '.456.789-' || lpad(mod(:i, 100), 2, '0'));
    i = i + 1;
  end
  i = 2001;
  while (i <= 3000) do
  begin
    insert into MOVIMENTOS values (:i, mod(:i, 1400) + 1, 'Ajuste ' || :i, :i / 3.0,
      dateadd(:i * 5 minute to cast('2005-05-05 05:05:05' as date)), iif(mod(:i, 2) = 0, 'Observação ' || :i, null));
    i = i + 1;
  end
end^
commit^
set term ; ^

update FICHAS set VALOR = VALOR + 1, NOME = NOME || ' (revista)' where mod(ID, 6) = 0;
update MOVIMENTOS set OBS = 'Conferido' where mod(ID, 10) = 0;
commit;
delete from FICHAS where mod(ID, 9) = 0;
delete from MOVIMENTOS where ID between 500 and 650;
commit;

-- Its own definitions, as an old system keeps them.
create exception E_VALOR 'Valor não aceito';
create view V_FICHAS_CARAS (ID, NOME, VALOR) as
  select ID, NOME, VALOR from FICHAS where VALOR > 50000;
set term ^ ;
create procedure P_SALDO (FICHA integer) returns (SALDO double precision)
as
begin
  /* o saldo da ficha */
  select sum(VALOR) from MOVIMENTOS where FICHA_ID = :FICHA into :SALDO;
  suspend;
end^
create trigger T_MOVIMENTOS_VALOR for MOVIMENTOS active after delete position 0
as
begin
  if (old.VALOR > 1000000) then exception E_VALOR;
end^
set term ; ^
commit;
