-- The last work before the file is put away, in one transaction that no later reader follows:
-- its old versions, deleted rows and replaced blobs stay on the pages as garbage.
connect '/work/@NAME@.fdb' user SYSDBA;
update CLIENTES set PONTOS = coalesce(PONTOS, 0) + ID, CATEGORIA = 'ATU' where mod(ID, 10) = 3;
update CLIENTES set OBS = 'Troca ' || ID where mod(ID, 100) = 50;
update PEDIDOS set VALOR = VALOR + 1, HASH = null where mod(ID, 8) = 1;
update PRODUTOS set PRECO = PRECO * 2, NOME = 'Alterado ' || ID where ID between 50 and 80;
update MEDIDAS set DF34 = DF34 + 1 where ID between 10 and 20;
update LONGAS set TEXTO = TEXTO || ' (fim)', VALOR = -VALOR where mod(ID, 4) = 0;
delete from LONGAS where ID in (7, 26);
delete from CLIENTES where mod(ID, 13) = 0;
delete from PEDIDOS where mod(ID, 17) = 0;
delete from PRODUTOS where mod(ID, 19) = 0;
delete from APAGADA;
commit;
