-- Everything of a made file as its Firebird 4 returns it, one line per fact, read from a copy of
-- the file (reading the original would collect the garbage its last work left):
--   INFO <name> <value>
--   COL  <table> <column> <type> <field type> <sub type> <scale> <length> <characters> <charset id>
--   ROW  <table> <value> ...      columns in the table's current order, rows by the first column
--   CNT  <table> <rows>
--   DEF  <VIEW|PROCEDURE|TRIGGER|EXCEPTION> <name> <hex of its source's bytes>
-- Values: the server's own cast to VARCHAR; text as UTF-8 with \ tab LF CR written \\ \t \n \r;
-- NONE and OCTETS text (BINARY, VARBINARY) as lower-case hex of its bytes; a blob as
-- <bytes>:<sha256 of its bytes, lower-case hex>; NULL as \N. Fields are separated by a tab.
-- Run with the connection's character set NONE: each text value is turned into UTF-8 by the
-- server and then handed on as bytes, so a line may be as long as 32765 bytes (in UTF8 it could
-- hold only 8191 characters). Every piece of a line is cast to NONE: joined with a piece of
-- another character set (hex_encode gives ASCII, a plain cast the database's WIN1252), the bytes
-- of the UTF-8 text would be converted to it ("Malformed string").
set sql dialect @DIALECT@;
set list on;
connect '/work/@NAME@.fdb' user SYSDBA;
set term ^ ;
execute block returns (L varchar(32765) character set NONE) as
  declare tab varchar(63) character set UTF8;
  declare col varchar(63) character set UTF8;
  declare first_col varchar(63) character set UTF8;
  declare ftype smallint;
  declare sub smallint;
  declare scale smallint;
  declare flen integer;
  declare clen integer;
  declare prec smallint;
  declare cs smallint;
  declare csname varchar(63) character set UTF8;
  declare typ varchar(200) character set UTF8;
  declare v varchar(2000) character set UTF8;
  declare expr varchar(8000) character set UTF8;
  declare n integer;
  declare t char(1) character set UTF8;
begin
  t = ascii_char(9);
  for select 'INFO' || :t || 'PAGE_SIZE' || :t || mon$page_size from mon$database
      union all select 'INFO' || :t || 'ODS' || :t || mon$ods_major || '.' || mon$ods_minor from mon$database
      union all select 'INFO' || :t || 'DIALECT' || :t || mon$sql_dialect from mon$database
      union all select 'INFO' || :t || 'ENGINE' || :t || rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database
      union all select 'INFO' || :t || 'CHARSET' || :t || trim(rdb$character_set_name) from rdb$database
      into :L do
    suspend;
  for select trim(rdb$relation_name) from rdb$relations
      where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null
      order by rdb$relation_name into :tab do
  begin
    expr = '';
    first_col = null;
    for select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0),
          coalesce(f.rdb$field_scale, 0), f.rdb$field_length, coalesce(f.rdb$character_length, 0),
          coalesce(f.rdb$field_precision, 0), coalesce(f.rdb$character_set_id, -1),
          coalesce(trim(cs.rdb$character_set_name), '')
        from rdb$relation_fields rf
        join rdb$fields f on f.rdb$field_name = rf.rdb$field_source
        left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id
        where rf.rdb$relation_name = :tab
        order by rf.rdb$field_position
        into :col, :ftype, :sub, :scale, :flen, :clen, :prec, :cs, :csname do
    begin
      if (first_col is null) then
        first_col = col;
      if (ftype in (7, 8, 16, 26) and scale < 0) then
        typ = iif(sub = 2, 'DECIMAL', 'NUMERIC') || '(' || prec || ',' || (-scale) || ')';
      else if (ftype = 27 and scale < 0) then
        typ = 'DOUBLE PRECISION SCALE ' || scale;
      else if (ftype in (14, 37) and cs = 1) then
        typ = trim(iif(ftype = 14, 'BINARY', 'VARBINARY')) || '(' || clen || ')';
      else if (ftype in (14, 37)) then
        typ = trim(iif(ftype = 14, 'CHAR', 'VARCHAR')) || '(' || clen || ') CHARACTER SET ' || csname;
      else if (ftype = 261) then
        typ = 'BLOB SUB_TYPE ' || decode(sub, 0, 'BINARY', 1, 'TEXT', sub) || iif(sub = 1, ' CHARACTER SET ' || csname, '');
      else
        typ = decode(ftype, 7, 'SMALLINT', 8, 'INTEGER', 16, 'BIGINT', 26, 'INT128', 10, 'FLOAT',
                     27, 'DOUBLE PRECISION', 24, 'DECFLOAT(16)', 25, 'DECFLOAT(34)', 12, 'DATE', 13, 'TIME',
                     35, 'TIMESTAMP', 28, 'TIME WITH TIME ZONE', 29, 'TIMESTAMP WITH TIME ZONE',
                     23, 'BOOLEAN', 'TYPE ' || ftype);
      L = 'COL' || t || tab || t || col || t || typ || t || ftype || t || sub || t || scale || t || flen
          || t || clen || t || cs;
      suspend;
      if (ftype = 261) then
        v = 'cast(octet_length(' || col || ') || '':'' || lower(hex_encode(crypt_hash(' || col || ' using sha256)))'
            || ' as varchar(100) character set none)';
      else if (ftype in (14, 37) and cs in (0, 1)) then
        v = 'cast(lower(hex_encode(' || col || ')) as varchar(' || minvalue(flen * 2, 32765) || ') character set none)';
      else if (ftype in (14, 37)) then
        v = 'cast(replace(replace(replace(replace(cast(' || col || ' as varchar(' || clen || ') character set utf8), '
            || '''\'', ''\\''), ascii_char(9), ''\t''), ascii_char(10), ''\n''), ascii_char(13), ''\r'') as varchar('
            || minvalue(clen * 8, 32765) || ') character set none)';
      else
        v = 'cast(' || col || ' as varchar(100) character set none)';
      expr = expr || ' || ascii_char(9) || coalesce(' || v || ', ''\N'')';
    end
    expr = 'select ''ROW'' || ascii_char(9) || ''' || tab || '''' || expr || ' from ' || tab || ' order by ' || first_col;
    for execute statement expr into :L do
      suspend;
    execute statement 'select count(*) from ' || tab into :n;
    L = 'CNT' || t || tab || t || n;
    suspend;
  end
  -- DEF <kind> <name> <lower-case hex of the source's bytes (an exception's message)>
  for select 'DEF' || :t || 'VIEW' || :t || trim(rdb$relation_name) || :t
        || lower(hex_encode(cast(rdb$view_source as varchar(8000) character set octets)))
        from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is not null
      union all select 'DEF' || :t || 'PROCEDURE' || :t || trim(rdb$procedure_name) || :t
        || lower(hex_encode(cast(rdb$procedure_source as varchar(8000) character set octets)))
        from rdb$procedures where coalesce(rdb$system_flag, 0) = 0
      union all select 'DEF' || :t || 'TRIGGER' || :t || trim(rdb$trigger_name) || :t
        || lower(hex_encode(cast(rdb$trigger_source as varchar(8000) character set octets)))
        from rdb$triggers where coalesce(rdb$system_flag, 0) = 0
      union all select 'DEF' || :t || 'EXCEPTION' || :t || trim(rdb$exception_name) || :t
        || lower(hex_encode(cast(rdb$message as varchar(1023) character set octets)))
        from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0
      into :L do
    suspend;
end^
set term ; ^
