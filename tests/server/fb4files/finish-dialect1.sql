-- The last work before the file is put away, in one transaction that no later reader follows.
set sql dialect 1;
connect '/work/@NAME@.fdb' user SYSDBA;
update FICHAS set PESO = PESO * 2, CPF = null where mod(ID, 10) = 1;
update MOVIMENTOS set VALOR = VALOR - 1 where mod(ID, 12) = 5;
delete from FICHAS where mod(ID, 14) = 0;
delete from MOVIMENTOS where mod(ID, 23) = 0;
commit;
